#include <gtest/gtest.h>

#include <algorithm>

#include "engine/cli/device_run_flow.h"
#include "support/capture_output.h"
#include "support/expect_fatal.h"
#include "support/fake_rom.h"

namespace tovask {
namespace {

// Choices that came unchecked from the environment are refused before any port is listed or opened.
TEST(DeviceRunFlow, UnknownChipResetOrAfterChoicesFailBeforeAnyPort) {
  testing::CaptureOutput out;
  bool touched_ports = false;
  const PortAccess ports{[&] {
                           touched_ports = true;
                           return std::vector<std::string>{};
                         },
                         [&](const std::string&) -> std::shared_ptr<SerialPort> {
                           touched_ports = true;
                           return nullptr;
                         }};
  const DeviceOperation nothing = [](ESPLoader&, ParsedArgs&) {};
  struct Case {
    const char* chip;
    const char* before;
    const char* after;
    const char* message;
  };
  for (const Case& c : {
           Case{"esp99", "default_reset", "hard_reset",
                "Unknown chip type 'esp99'. Choose auto, esp8266, esp32 or esp32c3."},
           Case{"auto", "whenever", "hard_reset",
                "Unknown --before mode 'whenever'. Choose default_reset, no_reset or no_reset_no_sync."},
           Case{"esp32", "no_reset", "later", "Unknown --after mode 'later'. Choose hard_reset, soft_reset or no_reset."},
       }) {
    ParsedArgs args;
    args.chip = c.chip;
    args.before = c.before;
    args.after = c.after;
    EXPECT_FATAL(run_device_flow(args, nothing, ports), c.message);
  }
  EXPECT_FALSE(touched_ports);
  EXPECT_EQ(out.text(), "");
}

// A scripted C3 ROM loader: no date code at the UART date-register address, the security
// information with chip id 5, the board's default eFuses.
std::unique_ptr<testing::FakeRom> c3_rom() {
  auto rom = std::make_unique<testing::FakeRom>(4);
  rom->regs[0x60000078] = 0x03701000;
  rom->regs[0x60008844] = 0x18A1B2C3;
  rom->regs[0x60008848] = 0x00003485;
  rom->regs[0x60008850] = 0x00100000;
  Bytes info(20, 0x00);
  info[12] = 5;
  append(info, Bytes{0, 0, 0, 0});
  rom->extra[0x14] = {testing::FakePort::response(0x14, 0, info)};
  return rom;
}

PortAccess one_port(const std::shared_ptr<SerialPort>& port) {
  return PortAccess{[] { return std::vector<std::string>{"fake"}; },
                    [port](const std::string&) -> std::shared_ptr<SerialPort> { return port; }};
}

ParsedArgs rom_run_args(const char* chip) {
  ParsedArgs args;
  args.chip = chip;
  args.port = "fake";
  args.before = "no_reset";
  args.after = "no_reset";
  return args;
}

// A C3 found past the date register, through --chip auto or --chip esp32c3, is served by its
// ROM loader with --no-stub: no upload, the flash attached by the ROM.
TEST(DeviceRunFlow, C3ServedByItsRomLoaderWithNoStub) {
  for (const char* chip : {"auto", "esp32c3"}) {
    testing::CaptureOutput out;
    auto rom = c3_rom();
    ParsedArgs args = rom_run_args(chip);
    args.no_stub = true;
    static bool ran;
    ran = false;
    const DeviceOperation operation = [](ESPLoader& esp, ParsedArgs&) {
      ran = true;
      EXPECT_EQ(esp.CHIP_NAME(), "ESP32-C3");
      EXPECT_FALSE(esp.IS_STUB());
    };
    run_device_flow(args, operation, one_port(rom->port));
    EXPECT_TRUE(ran) << chip;
    const std::string text = out.text();
    EXPECT_NE(text.find("Chip is ESP32-C3 (QFN32) (revision v0.4)\nFeatures: WiFi, BLE\nMAC: 34:85:18:a1:b2:c3\n"
                        "Enabling default SPI flash mode...\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Uploading stub"), std::string::npos) << text;
    EXPECT_EQ(std::count(rom->ops.begin(), rom->ops.end(), std::uint8_t{0x05}), 0) << chip;  // no RAM download
    EXPECT_EQ(std::count(rom->ops.begin(), rom->ops.end(), std::uint8_t{0x0D}), 1) << chip;  // SPI attach
  }
}

// --chip names a family the attached chip is not: the run stops before anything else is asked.
TEST(DeviceRunFlow, ChipOptionOfAnotherFamilyFailsClearly) {
  struct Case {
    const char* chip;
    std::uint32_t date_reg;  // 0: a C3
    const char* message;
  };
  for (const Case& c : {
           Case{"esp32c3", 0x15122500, "--chip esp32c3 was given, but the chip that answered is an ESP32. Leave out "
                                       "--chip to detect it, or give --chip esp32."},
           Case{"esp32c3", 0xDEADBEEF, "--chip esp32c3 was given, but the chip that answered is not one (UART date "
                                       "code 0xdeadbeef). Leave out --chip to detect it."},
           Case{"esp32", 0, "--chip esp32 was given, but the chip that answered is an ESP32-C3. Leave out --chip to "
                            "detect it, or give --chip esp32c3."},
       }) {
    testing::CaptureOutput out;
    auto rom = c3_rom();
    if (c.date_reg != 0) rom->regs[0x60000078] = c.date_reg;
    if (c.date_reg != 0) rom->extra[0x14] = {testing::FakePort::response(0x14, 0, rom->refusal())};
    ParsedArgs args = rom_run_args(c.chip);
    EXPECT_FATAL(run_device_flow(args, [](ESPLoader&, ParsedArgs&) { FAIL() << "ran"; }, one_port(rom->port)),
                 c.message);
  }
}

}  // namespace
}  // namespace tovask
