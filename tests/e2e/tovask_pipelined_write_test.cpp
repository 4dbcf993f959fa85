// Pipelined writes through our stub running on the emulated chip: with the line paced at
// 921600 baud the flash works while the next block arrives, and the chip's 128-byte receive
// FIFO never overflows; a flash that fails in the middle of the write ends the job in an
// error, never in a reported success.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "testkit/image_kinds.h"
#include "board_log.h"
#include "scratch_board.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

// Half words from a small vocabulary, half random: compresses to about 60 %, so the stream
// carries enough compressed blocks to overlap with the flash work.
Bytes image_bytes(std::size_t n) {
  std::mt19937 rng(17);
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = (i / 64) % 2 ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>("flash stub "[i % 11]);
  return out;
}

// Mostly single bytes of every value with a few frequent ones and almost no repeats: the
// compressor makes a Huffman block of some 16 K literals after another, each with a full
// table of codes for the stub to build while the next block streams in.
Bytes literal_bytes(std::size_t n) {
  std::mt19937 rng(23);
  Bytes out(n);
  for (auto& byte : out) byte = static_cast<std::uint8_t>(rng() % 10 < 7 ? rng() : 'A' + rng() % 8);
  return out;
}

// The benchmark's firmware-like megabyte: slices of the stub's own code, a deflate block of
// full code tables after another. Building a block's decoding tables without serving the
// UART once lost receive bytes on exactly this stream.
Bytes firmware_bytes(std::size_t n) { return testkit::make_image(testkit::ImageKind::firmware, n, false); }
// 64 KiB of it, then erased flash: one block inflates to most of the megabyte, and the stub
// spends a long while erasing ahead with the host's next request already waiting.
Bytes erased_bytes(std::size_t n) { return testkit::make_image(testkit::ImageKind::erased, n, false); }
// The same kinds cut from the ESP32 stub's code.
Bytes esp32_firmware_bytes(std::size_t n) { return testkit::make_image(testkit::ImageKind::firmware, n, true); }
Bytes esp32_erased_bytes(std::size_t n) { return testkit::make_image(testkit::ImageKind::erased, n, true); }
// And from the ESP32-C3 stub's RISC-V code.
Bytes esp32c3_firmware_bytes(std::size_t n) {
  return testkit::make_family_image(testkit::ImageKind::firmware, n, "esp32c3");
}

TEST(PipelinedWrite, PacedWriteAt921600KeepsTheReceiveFifoDrained) {
  struct Case {
    std::string chip;
    std::string kind;
    Bytes (*content)(std::size_t);
    std::size_t size;
  };
  const std::vector<Case> cases{{"esp8266", "mixed", image_bytes, 192 * 1024},
                                {"esp8266", "literals", literal_bytes, 192 * 1024},
                                {"esp8266", "firmware-like", firmware_bytes, 1024 * 1024},
                                {"esp8266", "mostly erased", erased_bytes, 1024 * 1024},
                                {"esp32", "mixed", image_bytes, 192 * 1024},
                                {"esp32", "literals", literal_bytes, 192 * 1024},
                                {"esp32", "firmware-like", esp32_firmware_bytes, 1024 * 1024},
                                {"esp32", "mostly erased", esp32_erased_bytes, 1024 * 1024},
                                {"esp32c3", "literals", literal_bytes, 192 * 1024},
                                {"esp32c3", "firmware-like", esp32c3_firmware_bytes, 1024 * 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip + ", " + c.kind);
    ScratchBoard board(c.chip, {"--pace"});
    const std::string image = board.dir.file("image.bin");
    write_file(image, c.content(c.size));
    const auto r = run_tovask({"--port", board.port(), "--baud", "921600", "--after", "no_reset", "write_flash",
                               "0x10000", image},
                              std::chrono::seconds(120));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Hash of data verified."), std::string::npos) << r.out;
    EXPECT_EQ(board_faults(board.dir.file("board.log")), std::vector<std::string>{}) << board.log();
  }
}

// The rates users run with good USB bridges, on a paced board (where flash work takes its
// time): a stub that stops its CPU for longer than the chip's 128-byte receive FIFO lasts (a
// whole ROM page write, 0.7 ms, against 0.64 ms at 2 Mbaud and 0.43 ms at 3 Mbaud) loses
// bytes here as on a real chip.
class HighRateWrite : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(HighRateWrite, WritesEveryByteWithTheFifoDrained) {
  const auto [chip, baud] = GetParam();
  ScratchBoard board(chip, {"--pace"});
  const Bytes content = testkit::make_family_image(testkit::ImageKind::firmware, 512 * 1024, chip);
  const std::string image = board.dir.file("image.bin");
  write_file(image, content);
  const auto r = run_tovask({"--port", board.port(), "--baud", baud, "--after", "no_reset", "write_flash", "0x10000",
                             image},
                            std::chrono::seconds(120));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Hash of data verified."), std::string::npos) << r.out;
  EXPECT_EQ(board_faults(board.dir.file("board.log")), std::vector<std::string>{}) << board.log();
  board.process.reset();  // the board writes its flash image back as it ends
  const Bytes flash = read_file(board.dir.file("flash.bin"));
  ASSERT_GE(flash.size(), 0x10000 + content.size());
  EXPECT_TRUE(std::equal(content.begin(), content.end(), flash.begin() + 0x10000)) << "byte for byte";
}

INSTANTIATE_TEST_SUITE_P(Rates, HighRateWrite,
                         ::testing::Combine(::testing::Values("esp8266", "esp32", "esp32c3"),
                                            ::testing::Values("2000000", "3000000")),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param)) + "_" + std::get<1>(param_info.param);
                         });

TEST(PipelinedWrite, AFlashFailureInTheMiddleEndsInAnError) {
  struct Case {
    std::string chip;
    std::vector<std::string> compression;
  };
  const std::vector<Case> cases{
      {"esp8266", {}},
      {"esp8266", {"--no-compress"}},
      {"esp32", {}},
      {"esp32", {"--no-compress"}},
      {"esp32c3", {}},
      {"esp32c3", {"--no-compress"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip + (c.compression.empty() ? "" : " " + c.compression[0]));
    // 0x32100 lies in the fourth 64 KiB of a 256 KiB write at 0x10000.
    ScratchBoard board(c.chip, {"--fault", "flash-fail:0x32100"});
    const std::string image = board.dir.file("image.bin");
    write_file(image, image_bytes(256 * 1024));
    std::vector<std::string> args{"--port", board.port(), "--after", "no_reset", "write_flash"};
    args.insert(args.end(), c.compression.begin(), c.compression.end());
    args.insert(args.end(), {"0x10000", image});
    const auto r = run_tovask(args, std::chrono::seconds(120));
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("A fatal error occurred: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Hash of data verified."), std::string::npos) << r.out;
    EXPECT_EQ(board_faults(board.dir.file("board.log")), std::vector<std::string>{}) << board.log();
  }
}

}  // namespace
}  // namespace tovask::test
