// The tovask binary on its default path: it uploads our flasher stub, which the board runs
// instruction by instruction on the emulated chip, for every family. Every run must leave
// the board's log free of crashes, FIFO overflows and anything else a real chip would punish.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_log.h"
#include "board_process.h"
#include "board_temp_dir.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

// Gives the same bytes for the same n and seed, so each test can compare its read-back against the
// data it wrote.
Bytes firmware(std::size_t n, unsigned seed) {
  // Compressible but not trivial, like a real image.
  Bytes out(n);
  // The seed is scrambled by unsigned multiplication modulo 2^32. The +1 makes seed 0 start at x =
  // 1.
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    // x advances once every 64 bytes, at i = 0, 64, 128 and so on.
    if (i % 64 == 0) x = x * 1103515245u + 12345u;
    // Bytes 0, 7, 14, … take the top byte of x. Every other byte is (i >> 5) & 0x3F, which holds
    // steady for 32 bytes (0 for i < 32, 1 up to 63) and cycles through 64 values, giving the
    // compressor long repeats.
    out[i] = static_cast<std::uint8_t>((i % 7 == 0) ? x >> 24 : (i >> 5) & 0x3F);
  }
  return out;
}

// The parameter is the chip name passed to the board as --chip. The suite runs once per family.
struct DefaultPath : ::testing::TestWithParam<const char*> {
  void start(std::vector<std::string> extra = {}) {
    // The board keeps its flash image and log in the fixture's temp dir, which the tests read
    // directly.
    std::vector<std::string> args{"--chip", GetParam(), "--flash", dir.file("flash.bin"), "--log", dir.file("board.log")};
    args.insert(args.end(), extra.begin(), extra.end());
    board = std::make_unique<BoardProcess>(args);
    // An empty port means the board gave no pseudo-terminal to connect to.
    ASSERT_FALSE(board->port().empty());
  }
  // Every run through this helper gets the board's port and a 120-second limit. It must also
  // report the stub running, so no test passes on the ROM loader by accident.
  RunResult tovask(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", board->port()});
    RunResult r = run_tovask(args, std::chrono::seconds(120));
    EXPECT_NE(r.out.find("Stub running...\n"), std::string::npos) << r.out << r.err;
    return r;
  }
  std::string file(const std::string& name, ByteView data) {
    write_file(dir.file(name), data);
    return dir.file(name);
  }
  // The board is stopped before its log is scanned. Any fault line board_faults returns fails the
  // test and is printed.
  void TearDown() override {
    if (!board) return;
    board->stop();
    std::string faults;
    for (const std::string& line : board_faults(dir.file("board.log"))) faults += line + "\n";
    EXPECT_TRUE(faults.empty()) << faults;
  }

  // Members are destroyed in reverse order, so board goes before the temp dir it writes into.
  TempDir dir;
  std::unique_ptr<BoardProcess> board;
};

TEST_P(DefaultPath, CompressedWriteVerifyReadBackAndEraseRegion) {
  start();
  Bytes data = firmware(200000, 1);
  std::string fw = file("fw.bin", data);
  auto r = tovask({"write_flash", "0x10000", fw});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Compressed 200000 bytes to "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Hash of data verified."), std::string::npos) << r.out;

  r = tovask({"verify_flash", "0x10000", fw});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("-- verify OK (digest matched)"), std::string::npos) << r.out;

  r = tovask({"read_flash", "0x10000", "200000", dir.file("back.bin")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir.file("back.bin")), data);

  // Erases 0x11000 up to 0x13000. In the 0x4000 bytes read from 0x10000 that is offsets 0x1000 to
  // 0x3000, and the rest must be unchanged.
  r = tovask({"erase_region", "0x11000", "0x2000"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = tovask({"read_flash", "0x10000", "0x4000", dir.file("erased.bin")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  Bytes expected(data.begin(), data.begin() + 0x4000);
  std::fill(expected.begin() + 0x1000, expected.begin() + 0x3000, 0xFF);
  EXPECT_EQ(read_file(dir.file("erased.bin")), expected);
}

TEST_P(DefaultPath, PlainWriteThenWholeFlashErase) {
  start();
  Bytes data = firmware(40000, 2);
  auto r = tovask({"write_flash", "--no-compress", "0x3000", file("fw.bin", data)});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // 49152 is 3 × 0x4000, the smallest multiple of 0x4000 that holds 40000 bytes. Only the first
  // 40000 bytes are compared.
  EXPECT_NE(r.out.find("Wrote 49152 bytes at 0x00003000"), std::string::npos) << r.out;
  Bytes flash = read_file(dir.file("flash.bin"));
  EXPECT_EQ(Bytes(flash.begin() + 0x3000, flash.begin() + 0x3000 + 40000), data);

  r = tovask({"erase_flash"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Chip erase completed successfully"), std::string::npos) << r.out;
  flash = read_file(dir.file("flash.bin"));
  // After a chip erase every byte of the flash file must read 0xFF.
  EXPECT_EQ(std::count(flash.begin(), flash.end(), 0xFF), static_cast<std::ptrdiff_t>(flash.size()));
}

TEST_P(DefaultPath, FlashIdAndWritingAt921600Baud) {
  start();
  auto r = tovask({"--baud", "921600", "flash_id"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Changed."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Manufacturer: ef"), std::string::npos) << r.out;

  Bytes data = firmware(100000, 3);
  r = tovask({"--baud", "921600", "write_flash", "0x0", file("fw.bin", data)});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = tovask({"--baud", "921600", "read_flash", "0x0", "100000", dir.file("back.bin")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir.file("back.bin")), data);
}

TEST_P(DefaultPath, TheOtherCrystalStillGivesTheRatesTheHostAsks) {
  // The stub derives the UART clock from the divider the ROM left; a board with the other
  // crystal runs every clock at another speed. The ESP32-C3 is made for 40 MHz alone.
  if (std::string(GetParam()) == "esp32c3") GTEST_SKIP() << "the ESP32-C3 has one crystal";
  start({"--xtal", std::string(GetParam()) == "esp8266" ? "40" : "26"});
  Bytes data = firmware(30000, 4);
  auto r = tovask({"--baud", "460800", "write_flash", "0x8000", file("fw.bin", data)});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = tovask({"--baud", "460800", "verify_flash", "0x8000", dir.file("fw.bin")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// The name generator uses the chip string as the test's suffix, e.g.
// Chips/DefaultPath.PlainWriteThenWholeFlashErase/esp32c3.
INSTANTIATE_TEST_SUITE_P(Chips, DefaultPath, ::testing::Values("esp8266", "esp32", "esp32c3"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

}  // namespace
}  // namespace tovask::test
