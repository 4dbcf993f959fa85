// What was flashed boots: the sample application, turned into an image by elf2image and
// written by write_flash, starts when the board is reset into run mode and its greeting
// reaches the host. An image the ROM would refuse does not start, and the board says why.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/common/file_io.h"
#include "tests/e2e/board_client.h"
#include "tests/e2e/board_process.h"
#include "tests/e2e/board_temp_dir.h"
#include "tests/e2e/tovask_process.h"

namespace tovask::test {
namespace {

const std::string GREETING = "sample application: it echoes what you type";

struct Chip {
  std::string name;
  std::string boot_offset;
  std::string boot_baud;  // the ROM's messages and the program's UART: 115200 * crystal / 40
};

const Chip CHIPS[] = {{"esp8266", "0x0", "74880"}, {"esp32", "0x1000", "115200"}};

void PrintTo(const Chip& chip, std::ostream* os) { *os << chip.name; }

class Boot : public ::testing::TestWithParam<Chip> {
 protected:
  void SetUp() override {
    if (std::string(TOVASK_SAMPLE_APP_DIR).empty()) GTEST_SKIP() << "the lx106 cross compiler is not installed";
    const Chip& chip = GetParam();
    const std::string elf = std::string(TOVASK_SAMPLE_APP_DIR) + "/sample-app-" + chip.name + ".elf";
    // Version 1 ESP8266 images come out as <prefix>0x00000.bin.
    const std::string out = chip.name == "esp8266" ? dir.file("app-") : dir.file("app-0x00000.bin");
    auto made = run_tovask({"--chip", chip.name, "elf2image", "-o", out, elf});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    image = read_file(dir.file("app-0x00000.bin"));
  }

  // Writes `bytes` at the boot offset of a board started with `board_args`.
  void flash(const BoardProcess& board, const Bytes& bytes) {
    write_file_atomically(dir.file("image.bin"), bytes);
    auto written = run_tovask({"--port", board.port(), "--baud", "460800", "write_flash", GetParam().boot_offset,
                               dir.file("image.bin")});
    ASSERT_EQ(written.status, 0) << written.out << written.err;
  }

  // What the board says within a while after the host opens the port. (The ESP8266 talks at
  // 74880 baud then, which a terminal's standard rates lack; the board's output reaches any.)
  std::string after_opening(const BoardProcess& board, double seconds = 1.5) {
    BoardClient client(board.port());
    Bytes heard = client.read_raw(4096, seconds);
    return std::string(heard.begin(), heard.end());
  }

  TempDir dir;
  Bytes image;
};

TEST_P(Boot, WrittenImageBootsAndGreetsTheMonitor) {
  BoardProcess board({"--chip", GetParam().name, "--flash", dir.file("flash.bin"), "--boot"});
  flash(board, image);
  auto monitor = run_tovask({"--port", board.port(), "monitor", "--monitor-baud", GetParam().boot_baud, "--duration", "1.5"});
  EXPECT_EQ(monitor.status, 0) << monitor.err;
  EXPECT_NE(monitor.out.find("boot: entry 0x"), std::string::npos) << monitor.out;
  EXPECT_NE(monitor.out.find(GREETING), std::string::npos) << monitor.out;
  // And a flasher still gets the ROM loader, as after its reset into the loader.
  auto again = run_tovask({"--port", board.port(), "read_mac"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
}

TEST_P(Boot, TheBootedProgramHearsWhatTheHostTypes) {
  // A 40 MHz crystal: the ROM and the program talk at 115200, a rate a terminal has.
  BoardProcess board({"--chip", GetParam().name, "--flash", dir.file("flash.bin"), "--boot", "--xtal", "40"});
  flash(board, image);
  BoardClient client(board.port());
  const Bytes greeting = client.read_raw(4096, 1.0);
  EXPECT_NE(std::string(greeting.begin(), greeting.end()).find(GREETING), std::string::npos);
  client.write_raw(to_bytes("ping \xC0\xDB pong"));
  EXPECT_EQ(client.read_raw(12, 2.0), to_bytes("ping \xC0\xDB pong"));
}

TEST_P(Boot, TheRunCommandStartsTheImage) {
  TempDir logs;
  BoardProcess board({"--chip", GetParam().name, "--flash", dir.file("flash.bin"), "--log", logs.file("log")});
  flash(board, image);
  auto run = run_tovask({"--port", board.port(), "--no-stub", "run"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const Bytes log = read_file(logs.file("log"));
  EXPECT_NE(std::string(log.begin(), log.end()).find("\"event\":\"boot\""), std::string::npos);
}

TEST_P(Boot, AnImageTheRomRefusesDoesNotStart) {
  struct Damage {
    const char* what;
    std::size_t at;  // from the end of the image (1: its last byte)
    const char* message;
  };
  // The ESP32 image ends in its SHA-256 digest, the ESP8266 one in its checksum.
  const bool digest = GetParam().name == "esp32";
  const Damage damages[] = {
      {digest ? "a digest that does not match" : "a bad checksum", 1,
       digest ? "the SHA-256 digest does not match" : "checksum 0x"},
      {"a bad magic byte", image.size(), "bad magic 0x"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    BoardProcess board({"--chip", GetParam().name, "--flash", dir.file("flash.bin"), "--boot"});
    Bytes bad = image;
    bad[bad.size() - d.at] ^= 0x01;
    flash(board, bad);
    const std::string heard = after_opening(board, 1.0);
    EXPECT_NE(heard.find("boot: no bootable image at"), std::string::npos) << heard;
    EXPECT_NE(heard.find(d.message), std::string::npos) << heard;
    EXPECT_EQ(heard.find(GREETING), std::string::npos) << heard;
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, Boot, ::testing::ValuesIn(CHIPS), [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace tovask::test
