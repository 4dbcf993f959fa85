// A stub that does not come up (never greets, crashes at its entry, greets garbled, or greets
// and then answers nothing) costs one warning: the chip is reset into its ROM loader and the
// job is done there, as with --no-stub. What the ROM loader cannot do ends with the error
// --no-stub gives, after the warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "board_process.h"
#include "board_temp_dir.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

constexpr std::uint32_t IMAGE_ADDR = 0x10000;
constexpr std::size_t IMAGE_SIZE = 20 * 1024 + 8;
const std::string FATAL = "A fatal error occurred: ";

struct Case {
  std::string chip;
  std::string stub_fault;
  std::string failure;    // what the warning names
  std::string rom_name;   // the ROM loader the warning names
  std::string rom_rate;   // the rate the job goes on at, asked for 460800
  bool rom_digests;       // whether the ROM loader computes MD5 digests
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.chip << " " << c.stub_fault; }

std::vector<Case> cases() {
  const struct {
    const char* fault;
    const char* failure;
  } faults[] = {
      {"never-greets", "no greeting (Timed out waiting for packet header)"},
      {"crashes-at-entry", "no greeting (Timed out waiting for packet header)"},
      {"garbled-greeting", "a garbled greeting (b'OHAi')"},
      {"mute-after-greeting", "no answer to its first command (Timed out waiting for packet header)"},
  };
  std::vector<Case> all;
  for (const auto& f : faults) {
    // The ESP32 and ESP32-C3 ROMs change their rate as asked; the ESP8266 ROM stays at 115200.
    all.push_back({"esp32", f.fault, f.failure, "ESP32", "460800", true});
    all.push_back({"esp8266", f.fault, f.failure, "ESP8266", "115200", false});
    all.push_back({"esp32c3", f.fault, f.failure, "ESP32-C3", "460800", true});
  }
  return all;
}

std::string fatal_line(const std::string& out) {
  const auto at = out.find(FATAL);
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

class StubFallback : public ::testing::TestWithParam<Case> {};

TEST_P(StubFallback, TheJobGoesOnThroughTheRomLoaderWithOneWarning) {
  const Case& c = GetParam();
  TempDir dir;
  BoardProcess board({"--chip", c.chip, "--flash", dir.file("flash.bin"), "--flash-size", "1MB", "--log",
                      dir.file("board.log"), "--stub-fault", c.stub_fault});
  ASSERT_FALSE(board.port().empty());
  std::mt19937 gen(7);
  Bytes image(IMAGE_SIZE);
  for (auto& b : image) b = static_cast<std::uint8_t>(gen());
  write_file(dir.file("image.bin"), image);
  const std::vector<std::string> common{"--port", board.port(), "--baud", "460800", "--after", "no_reset"};
  const auto run = [&](std::vector<std::string> job) {
    job.insert(job.begin(), common.begin(), common.end());
    return run_tovask(job);
  };
  const std::string warning = "\nWARNING: The flasher stub did not come up: " + c.failure +
                              ". Continuing through the " + c.rom_name +
                              " ROM loader at " + c.rom_rate + " baud" +
                              (c.rom_digests ? "" : ", which cannot verify what it writes") + ".\n";

  const auto write = run({"write_flash", "0x10000", dir.file("image.bin")});
  EXPECT_EQ(write.status, 0) << write.out << write.err;
  EXPECT_EQ(count(write.out + write.err, "WARNING: "), 1) << write.out;
  EXPECT_NE(write.out.find(warning), std::string::npos) << write.out;
  EXPECT_NE(write.out.find("\nEnabling default SPI flash mode...\n"), std::string::npos) << write.out;
  EXPECT_EQ(write.out.find("Compressed"), std::string::npos) << "the ROM path writes uncompressed\n" << write.out;
  if (c.rom_digests) {
    EXPECT_NE(write.out.find("\nHash of data verified.\n"), std::string::npos) << write.out;
  }
  const Bytes flash = read_file(dir.file("flash.bin"));
  ASSERT_GE(flash.size(), IMAGE_ADDR + IMAGE_SIZE);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + IMAGE_ADDR)) << "the flash lacks the image";

  // Verifying needs digests of the ROM loader; where it has none, the --no-stub error.
  const auto verify = run({"verify_flash", "0x10000", dir.file("image.bin")});
  EXPECT_EQ(count(verify.out + verify.err, "WARNING: "), 1) << verify.out;
  EXPECT_NE(verify.out.find(warning), std::string::npos) << verify.out;
  if (c.rom_digests) {
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("\n-- verify OK (digest matched)\n"), std::string::npos) << verify.out;
  } else {
    EXPECT_EQ(verify.status, 2) << verify.out << verify.err;
    EXPECT_EQ(fatal_line(verify.out), FATAL + "ESP8266 ROM does not support function flash_md5sum.") << verify.out;
  }

  // No ROM loader reads flash back: the error --no-stub gives, after the warning, and no file.
  if (c.chip == "esp8266") {
    const auto read = run({"read_flash", "0x10000", "0x1000", dir.file("read.bin")});
    EXPECT_EQ(read.status, 2) << read.out << read.err;
    EXPECT_EQ(count(read.out + read.err, "WARNING: "), 1) << read.out;
    EXPECT_LT(read.out.find(warning), read.out.find(FATAL)) << read.out;
    EXPECT_EQ(fatal_line(read.out), FATAL + "ESP8266 ROM does not support function read_flash.") << read.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("read.bin")));
  }

  // The stub failed as aimed: a crash only where it was to crash at its entry.
  board.stop();
  const Bytes log_bytes = read_file(dir.file("board.log"));
  const std::string log(log_bytes.begin(), log_bytes.end());
  EXPECT_NE(log.find("\"event\":\"stub-start\""), std::string::npos) << log;
  EXPECT_EQ(log.find("\"event\":\"crash\"") != std::string::npos, c.stub_fault == "crashes-at-entry") << log;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.chip + "_" + info.param.stub_fault;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(StubFaults, StubFallback, ::testing::ValuesIn(cases()), case_name);

}  // namespace
}  // namespace tovask::test
