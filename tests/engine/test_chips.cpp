/*
 * Checks how each chip class derives its identity from eFuse and register words served by a
 * FakeRom: MAC address, description, feature list, chip id and the ESP32's VDDSDIO register write.
 * Each test seeds rom.regs with addresses and values, builds the chip class on rom.port and calls
 * the reader under test, so every expected string is a decode of the seeded bits. Parameterized
 * tables cover several bit layouts per family, and the last test reads family constants through an
 * ESPLoader pointer.
 */
#include <gtest/gtest.h>

#include "support/capture_output.h"
#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp32c3.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/errors.h"
#include "support/expect_fatal.h"
#include "support/fake_rom.h"

namespace tovask {
namespace {

using tovask::testing::thrown_text;

using testing::FakeRom;

struct Esp8266Case {
  std::uint32_t mac0, mac1, word2, mac3;
  const char* mac;  // hex, or nullptr when "Unknown OUI" is expected
  const char* description;
};

class Esp8266Identity : public ::testing::TestWithParam<Esp8266Case> {};

TEST_P(Esp8266Identity, MacAndDescription) {
  const auto& c = GetParam();
  FakeRom rom;
  // When mac3 is nonzero the OUI comes from it; otherwise bits 16 to 23 of mac1 pick it (0 gives
  // 18FE34, 1 gives ACD074, 2 gives none). The last three bytes are mac1's low 16 bits and mac0's
  // top byte, so 0x1234 and 0x56 give 123456.
  rom.regs = {{0x3FF00050, c.mac0}, {0x3FF00054, c.mac1}, {0x3FF00058, c.word2}, {0x3FF0005C, c.mac3}};
  ESP8266ROM chip(rom.port);
  if (c.mac) {
    EXPECT_EQ(hexify(chip.read_mac()), c.mac);
  } else {
    EXPECT_FATAL(chip.read_mac(), "Unknown OUI");
  }
  EXPECT_EQ(chip.get_chip_description(), c.description);
}

// Row four's mac1 would select OUI value 7, yet mac3's nonzero value wins and gives AABBCC. Rows
// four and five reach the ESP8285 description through different words.
INSTANTIATE_TEST_SUITE_P(
    Table, Esp8266Identity,
    ::testing::Values(Esp8266Case{0x56000000, 0x00001234, 0, 0, "18FE34123456", "ESP8266EX"},
                      Esp8266Case{0x56000000, 0x00011234, 0, 0, "ACD074123456", "ESP8266EX"},
                      Esp8266Case{0x56000000, 0x00021234, 0, 0, nullptr, "ESP8266EX"},
                      Esp8266Case{0x56000010, 0x00071234, 0, 0x00AABBCC, "AABBCC123456", "ESP8285"},
                      Esp8266Case{0x56000000, 0x00001234, 0x00010000, 0, "18FE34123456", "ESP8285"}));

TEST(Esp8266, ChipIdFeaturesAndVddsdio) {
  FakeRom rom;
  rom.regs = {{0x3FF00050, 0xAB000000}, {0x3FF00054, 0xFF123456}, {0x3FF00058, 0x00010000}};
  ESP8266ROM chip(rom.port);
  // The id joins mac1's low 24 bits above mac0's top byte: 0x123456 << 8 | 0xAB is 0x123456AB.
  EXPECT_EQ(chip.chip_id(), 0x123456ABu);
  EXPECT_EQ(chip.get_chip_features(), (std::vector<std::string>{"WiFi", "Embedded Flash"}));
  // ops is cleared so the check below proves that the refusal sends no command to the chip.
  rom.ops.clear();
  EXPECT_EQ(thrown_text<NotImplementedInROMError>([&] { chip.override_vddsdio("1.8V"); }),
            "Overriding VDDSDIO setting only applies to ESP32");
  EXPECT_TRUE(rom.ops.empty());
}

struct Esp32Case {
  std::uint32_t word3, word4, word6;
  const char* description;
  std::vector<std::string> features;
};

class Esp32Identity : public ::testing::TestWithParam<Esp32Case> {};

TEST_P(Esp32Identity, DescriptionAndFeatures) {
  const auto& c = GetParam();
  FakeRom rom(4);
  rom.regs = {{0x6001A00C, c.word3}, {0x6001A010, c.word4}, {0x6001A018, c.word6}};
  ESP32ROM chip(rom.port);
  EXPECT_EQ(chip.get_chip_description(), c.description);
  EXPECT_EQ(chip.get_chip_features(), c.features);
}

// Across the four rows word 6 takes each value from 0 to 3, giving None, 3/4, Repeat (UNSUPPORTED)
// and Invalid. The one row with bit 15 of word 3 set is the only one reported as revision 1.
INSTANTIATE_TEST_SUITE_P(
    Table, Esp32Identity,
    ::testing::Values(
        Esp32Case{0, 0, 0, "ESP32D0WDQ6 (revision 0)", {"WiFi", "BT", "Dual Core", "Coding Scheme None"}},
        Esp32Case{(1u << 15) | (4u << 9) | (1u << 13) | (1u << 12) | 3u, 0x100, 2,
                  "unknown ESP32 (revision 1)",
                  {"WiFi", "Single Core", "160MHz", "Embedded Flash", "VRef calibration in efuse",
                   "Coding Scheme Repeat (UNSUPPORTED)"}},
        Esp32Case{(3u << 9) | (1u << 13) | (1u << 14), 0, 1, "unknown ESP32 (revision 0)",
                  {"WiFi", "BT", "Dual Core", "240MHz", "BLK3 partially reserved", "Coding Scheme 3/4"}},
        Esp32Case{5u << 9, 0, 3, "ESP32-PICO-D4 (revision 0)",
                  {"WiFi", "BT", "Dual Core", "Embedded Flash", "Coding Scheme Invalid"}}));

TEST(Esp32, MacFromEfuseWords) {
  FakeRom rom(4);
  rom.regs = {{0x6001A008, 0xFFFF2462}, {0x6001A004, 0xAB12CD34}};
  ESP32ROM chip(rom.port);
  // The MAC is the low 16 bits of the word at 0x6001A008 followed by the four bytes of the word at
  // 0x6001A004, most significant first. The 0xFFFF above is dropped.
  EXPECT_EQ(hexify(chip.read_mac()), "2462AB12CD34");
}

TEST(Esp32, VddsdioOverride) {
  testing::CaptureOutput out;
  FakeRom rom(4);
  ESP32ROM chip(rom.port);
  // The lower-case value is accepted and echoed in upper case, and each accepted setting becomes
  // exactly one register write.
  chip.override_vddsdio("1.9v");
  ASSERT_EQ(rom.writes.size(), 1u);
  EXPECT_EQ(rom.writes[0], std::make_pair(0x3FF48074u, 0xFE600000u));
  EXPECT_EQ(out.text(), "VDDSDIO regulator set to 1.9V\n");
  chip.override_vddsdio("OFF");
  EXPECT_EQ(rom.writes[1].second, 0x00600000u);
  chip.override_vddsdio("1.8V");
  EXPECT_EQ(rom.writes[2].second, 0x80600000u);
  // A rejected value fails before anything is written, so the write count stays at three.
  EXPECT_FATAL(chip.override_vddsdio("2.5V"), "The only accepted VDDSDIO overrides are '1.8V', '1.9V' and 'OFF'");
  EXPECT_EQ(rom.writes.size(), 3u);
}

// eFuse block 1 of the C3: SYS_0 and SYS_1 hold the MAC, SYS_3 the package and the low bits
// of the minor revision, SYS_5 its high bit and the major revision.
struct Esp32C3Case {
  // sys3 bits 21 to 23 give the package and bits 18 to 20 the low three minor bits. sys5 bit 23 is
  // minor bit 3, and the bits from 24 up hold the major revision.
  std::uint32_t sys3, sys5;
  const char* description;
};

class Esp32C3Identity : public ::testing::TestWithParam<Esp32C3Case> {};

TEST_P(Esp32C3Identity, DescriptionFromPackageAndWaferVersion) {
  FakeRom rom(4);
  rom.regs[0x60008850] = GetParam().sys3;
  rom.regs[0x60008858] = GetParam().sys5;
  ESP32C3ROM chip(rom.port);
  EXPECT_EQ(chip.get_chip_description(), GetParam().description);
  EXPECT_EQ(chip.get_chip_features(), (std::vector<std::string>{"WiFi", "BLE"}));
}

// In the first row 0x00100000 is 4 << 18, hence v0.4. In the fifth row the minor revision is 7 | 8
// = 15 and the major 3, hence v3.15. Package value 7 matches no name.
INSTANTIATE_TEST_SUITE_P(
    Packages, Esp32C3Identity,
    ::testing::Values(Esp32C3Case{0x00100000, 0, "ESP32-C3 (QFN32) (revision v0.4)"},
                      Esp32C3Case{0, 0, "ESP32-C3 (QFN32) (revision v0.0)"},
                      Esp32C3Case{1u << 21 | 3u << 18, 1u << 24, "ESP8685 (QFN28) (revision v1.3)"},
                      Esp32C3Case{2u << 21, 1u << 23, "ESP32-C3 AZ (QFN32) (revision v0.8)"},
                      Esp32C3Case{3u << 21 | 7u << 18, 3u << 24 | 1u << 23, "ESP8686 (QFN24) (revision v3.15)"},
                      Esp32C3Case{7u << 21, 0, "unknown package (revision v0.0)"}));

TEST(Esp32C3, MacFromEfuseBlockOneAndNoChipId) {
  FakeRom rom(4);
  rom.regs[0x60008844] = 0x18A1B2C3;
  rom.regs[0x60008848] = 0xFFFF3485;  // the upper half holds flash pad settings, not the MAC
  ESP32C3ROM chip(rom.port);
  // The six MAC bytes are the low half of the 0x60008848 word, then the whole 0x60008844 word,
  // each most significant byte first.
  EXPECT_EQ(chip.read_mac(), (Bytes{0x34, 0x85, 0x18, 0xA1, 0xB2, 0xC3}));
  EXPECT_EQ(thrown_text([&] { chip.chip_id(); }), "Function chip_id is not supported for ESP32-C3.");
  // The C3 returns the requested length unchanged as its erase size, whatever the offset.
  EXPECT_EQ(chip.get_erase_size(0x1000, 0x1234), 0x1234u);
  EXPECT_EQ(chip.STATUS_BYTES_LENGTH(), 4u);
  EXPECT_EQ(chip.BOOTLOADER_FLASH_OFFSET(), 0u);
  EXPECT_NE(chip.STUB_CODE(), nullptr);
  EXPECT_THROW(chip.override_vddsdio("1.8V"), NotSupportedError);
}

TEST(ChipConstants, ReadThroughTheObject) {
  FakeRom rom;
  // Constants are virtual calls through the base pointer, so each object answers from its own
  // family's tables.
  std::unique_ptr<ESPLoader> a = std::make_unique<ESP8266ROM>(rom.port);
  std::unique_ptr<ESPLoader> b = std::make_unique<ESP32ROM>(rom.port);
  EXPECT_EQ(a->FLASH_SIZES()[1].name, "256KB");
  EXPECT_EQ(a->FLASH_SIZES()[7].code, 0x80);
  EXPECT_EQ(b->FLASH_SIZES().size(), 5u);
  EXPECT_EQ(b->STATUS_BYTES_LENGTH(), 4u);
  EXPECT_EQ(b->BOOTLOADER_FLASH_OFFSET(), 0x1000u);
  EXPECT_EQ(a->SPI_W0_OFFS(), 0x40u);
  EXPECT_EQ(b->IROM_MAP_START(), 0x400D0000u);
}

}  // namespace
}  // namespace tovask
