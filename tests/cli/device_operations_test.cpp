/*
 * Runs the command-line device operations against a scripted FakeRom and checks the exact text
 * each one prints. Each test wraps the ROM's port in a chip loader: ESP32ROM, ESP8266ROM, or the
 * ESP8266 stub loader over the ROM one. It then fills ParsedArgs and calls one function from
 * operations. CaptureOutput collects what was printed for comparison.
 */
#include <gtest/gtest.h>

#include "cli_test_support.h"
#include "engine/cli/device_operations.h"
#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/stub_loaders.h"
#include "support/capture_output.h"
#include "support/fake_rom.h"

namespace tovask {
namespace {

using testing::FakePort;
using testing::FakeRom;

TEST(DeviceOperations, ChipIdFallsBackToMacOnEsp32) {
  testing::CaptureOutput out;
  FakeRom rom(4);
  // The expected MAC is 0x2462 followed by the four bytes of 0xAB12CD34.
  rom.regs = {{0x6001A008, 0x2462}, {0x6001A004, 0xAB12CD34}};
  ESP32ROM esp(rom.port);
  ParsedArgs args;
  operations::chip_id(esp, args);
  EXPECT_EQ(out.text(), "Warning: ESP32 has no Chip ID. Reading MAC instead.\nMAC: 24:62:ab:12:cd:34\n");
}

TEST(DeviceOperations, FlashIdWithUnknownCapacity) {
  testing::CaptureOutput out;
  FakeRom rom;
  rom.regs[0x60000240] = 0x2040C8;
  ESP8266ROM esp(rom.port);
  ParsedArgs args;
  operations::flash_id(esp, args);
  // Reading the register's bytes from low to high as C8, 40, 20 gives manufacturer c8 and device
  // 40 then 20.
  EXPECT_EQ(out.text(), "Manufacturer: c8\nDevice: 4020\nDetected flash size: Unknown\n");
}

TEST(DeviceOperations, StatusFormatsFollowTheByteCount) {
  testing::CaptureOutput out;
  FakeRom rom;
  // Every status read returns 0xAB, so one byte shows 0xab and three bytes show 0xababab.
  rom.regs[0x60000240] = 0xAB;
  ESP8266ROM esp(rom.port);
  ParsedArgs args;
  args.bytes = 1;
  args.value = 0x1234;
  args.non_volatile = false;
  operations::write_flash_status(esp, args);
  // With one byte, only the low byte 0x34 of 0x1234 is shown as set.
  EXPECT_EQ(out.text(), "Initial flash status: 0xab\nSetting flash status: 0x34\nAfter flash status:   0xab\n");
  out.clear();
  args.bytes = 3;
  operations::read_flash_status(esp, args);
  EXPECT_EQ(out.text(), "Status value: 0xababab\n");
}

TEST(DeviceOperations, DumpMemProgressAtWholeKilobytesOnly) {
  testing::TempDir dir;
  FakeRom rom;
  ESP8266ROM esp(rom.port);
  ParsedArgs args;
  args.address = 0x40000000;
  args.filename = dir.path("dump.bin");
  // Progress appears only after each whole 1024 bytes, and only those bytes reach the file. For
  // 1026 bytes, 1024*100/1026 truncates to 99 %, and the file holds 1024 bytes.
  for (auto [size, expected, file_size] :
       {std::tuple{std::uint32_t{3}, std::string("Done!\n"), 0u},
        std::tuple{std::uint32_t{1026}, std::string("\r1024 bytes read... (99 %) Done!\n"), 1024u},
        std::tuple{std::uint32_t{2048}, std::string("\r1024 bytes read... (50 %) \r2048 bytes read... (100 %) Done!\n"),
                   2048u}}) {
    testing::CaptureOutput out;
    args.size = size;
    operations::dump_mem(esp, args);
    EXPECT_EQ(out.text(), expected);
    EXPECT_EQ(std::filesystem::file_size(dir.path("dump.bin")), file_size);
  }
}

TEST(DeviceOperations, ReadFlashWritesTheFileOnlyAfterASuccessfulRead) {
  testing::TempDir dir;
  testing::CaptureOutput out;
  FakeRom rom;
  ESP8266ROM rom_chip(rom.port);
  ESP8266StubLoader esp(rom_chip);
  ParsedArgs args;
  args.address = 0;
  args.size = 16;
  args.filename = dir.path("read.bin");
  args.no_progress = true;
  // Answering the 0xD2 command with body {1, 0x63} makes read_flash throw.
  rom.extra[0xD2] = {FakePort::response(0xD2, 0, Bytes{1, 0x63})};
  EXPECT_THROW(operations::read_flash(esp, args), FatalError);
  EXPECT_FALSE(std::filesystem::exists(dir.path("read.bin")));
}

TEST(DeviceOperations, FlashProgressOverwritesInPlaceUntilDone) {
  testing::CaptureOutput out;
  operations::flash_progress(4096, 8192);
  operations::flash_progress(8192, 8192);
  // Eleven backspaces erase "4096 (50 %)", and the line ends only at 100 %.
  EXPECT_EQ(out.text(), "4096 (50 %)" + std::string(11, '\b') + "8192 (100 %)\n");
}

}  // namespace
}  // namespace tovask
