// The tovask binary against the simulated ESP32-C3 board through a real pseudo-terminal:
// detection past the date register, the ROM loader path (--no-stub), our flasher stub on the
// emulated RISC-V core, and an application built by elf2image, written at 0x0 and booted by
// the board's ROM.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board_log.h"
#include "scratch_board.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

using Board = ScratchBoard;

const std::string C3_IDENTITY =
    "Chip is ESP32-C3 (QFN32) (revision v0.4)\nFeatures: WiFi, BLE\nMAC: 34:85:18:a1:b2:c3\n"
    "Enabling default SPI flash mode...\n";

TEST(Esp32C3, DetectedAndServedByItsRomLoader) {
  Board board("esp32c3");
  auto r = run_tovask({"--port", board.port(), "--no-stub", "read_mac"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "tovask v2.6\nSerial port " + board.port() + "\nConnecting...\nDetecting chip type... ESP32-C3\n" +
                       C3_IDENTITY + "MAC: 34:85:18:a1:b2:c3\nHard resetting via RTS pin...\n");

  // The flash identity through SPI1's own register layout, after a baud change by the ROM.
  r = run_tovask({"--port", board.port(), "--no-stub", "--chip", "esp32c3", "--baud", "460800", "flash_id"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Changing baud rate to 460800\nChanged.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Manufacturer: ef\nDevice: 4016\nDetected flash size: 4MB\n"), std::string::npos) << r.out;
}

// The C3's ROM takes 20-byte flash begins and refuses 16: plain and compressed writes both land.
TEST(Esp32C3, PlainAndCompressedWritesThroughTheRom) {
  Board board("esp32c3");
  Bytes data(40000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  const std::string file = board.dir.file("data.bin");
  write_file(file, data);
  for (const char* compress : {"--no-compress", "--compress"}) {
    auto r = run_tovask({"--port", board.port(), "--no-stub", "write_flash", compress, "0x20000", file});
    EXPECT_EQ(r.status, 0) << compress << r.out << r.err;
    EXPECT_NE(r.out.find("Hash of data verified.\n"), std::string::npos) << r.out;
    const Bytes flash = read_file(board.dir.file("flash.bin"));
    ASSERT_GE(flash.size(), 0x20000 + data.size());
    EXPECT_EQ(Bytes(flash.begin() + 0x20000, flash.begin() + 0x20000 + static_cast<std::ptrdiff_t>(data.size())), data)
        << compress;
  }
}

// Our stub by default: read_mac through it, then at 921600 baud the flash identity and a
// megabyte written, verified by digest and read back byte for byte, the board's log free of
// faults.
TEST(Esp32C3, OurStubWritesVerifiesAndReadsBackAMegabyte) {
  Board board("esp32c3");
  auto r = run_tovask({"--port", board.port(), "read_mac"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "tovask v2.6\nSerial port " + board.port() + "\nConnecting...\nDetecting chip type... ESP32-C3\n" +
                       "Chip is ESP32-C3 (QFN32) (revision v0.4)\nFeatures: WiFi, BLE\nMAC: 34:85:18:a1:b2:c3\n" +
                       "Uploading stub...\nRunning stub...\nStub running...\n" +
                       "MAC: 34:85:18:a1:b2:c3\nHard resetting via RTS pin...\n");

  r = run_tovask({"--port", board.port(), "--baud", "921600", "flash_id"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Changing baud rate to 921600\nChanged.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Stub running...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Manufacturer: ef\nDevice: 4016\nDetected flash size: 4MB\n"), std::string::npos) << r.out;

  Bytes data(1024 * 1024);
  std::uint32_t x = 1;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 64 == 0) x = x * 1103515245u + 12345u;
    data[i] = static_cast<std::uint8_t>(i % 5 == 0 ? x >> 24 : (i >> 6) & 0x3F);
  }
  const std::string file = board.dir.file("mib.bin");
  write_file(file, data);
  r = run_tovask({"--port", board.port(), "--baud", "921600", "write_flash", "--verify", "0x100000", file},
                 std::chrono::seconds(120));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Compressed 1048576 bytes to "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Hash of data verified.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("-- verify OK (digest matched)\n"), std::string::npos) << r.out;
  r = run_tovask({"--port", board.port(), "--baud", "921600", "read_flash", "0x100000", "0x100000",
                  board.dir.file("back.bin")},
                 std::chrono::seconds(120));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(board.dir.file("back.bin")), data);
  EXPECT_EQ(board_faults(board.dir.file("board.log")), std::vector<std::string>{}) << board.log();
}

TEST(Esp32C3, ChipOptionOfAnotherFamilyIsRefused) {
  {
    Board c3("esp32c3");
    auto r = run_tovask({"--port", c3.port(), "--chip", "esp32", "read_mac"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("A fatal error occurred: --chip esp32 was given, but the chip that answered is an ESP32-C3. "
                         "Leave out --chip to detect it, or give --chip esp32c3.\n"),
              std::string::npos)
        << r.out;
  }
  Board esp32("esp32");
  auto r = run_tovask({"--port", esp32.port(), "--chip", "esp32c3", "read_mac"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("A fatal error occurred: --chip esp32c3 was given, but the chip that answered is an ESP32. "
                       "Leave out --chip to detect it, or give --chip esp32.\n"),
            std::string::npos)
      << r.out;
}

// The RISC-V sample application: elf2image makes a C3 image (chip id 5), write_flash puts it
// at the C3's boot offset 0x0, and the board's ROM boots it.
TEST(Esp32C3, ImageFromTheElfBootsFromOffsetZero) {
  const std::string elf = std::string(TOVASK_SAMPLE_APP_DIR) + "/sample-app-esp32c3.elf";
  if (std::string(TOVASK_SAMPLE_APP_DIR).empty() || !std::filesystem::exists(elf))
    GTEST_SKIP() << "the RISC-V cross compiler is not installed";
  Board board("esp32c3", {"--boot"});
  const std::string image = board.dir.file("app.bin");
  auto made = run_tovask({"--chip", "esp32c3", "elf2image", "-o", image, elf});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  auto info = run_tovask({"--chip", "esp32c3", "image_info", image});
  EXPECT_NE(info.out.find("Image version: 1\nChip ID: 5 (ESP32-C3)\n"), std::string::npos) << info.out;

  auto written = run_tovask({"--port", board.port(), "--baud", "460800", "write_flash", "0x0", image});
  ASSERT_EQ(written.status, 0) << written.out << written.err;
  auto monitor = run_tovask({"--port", board.port(), "monitor", "--monitor-baud", "115200", "--duration", "1.5"});
  EXPECT_EQ(monitor.status, 0) << monitor.err;
  EXPECT_NE(monitor.out.find("boot: entry 0x40380000"), std::string::npos) << monitor.out;
  EXPECT_NE(monitor.out.find("Hello from the ESP32-C3 sample application"), std::string::npos) << monitor.out;
}

}  // namespace
}  // namespace tovask::test
