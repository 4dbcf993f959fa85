// The families the engine knows, reached through the registry as the command line and
// detection reach them.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/chips/chip_family.h"

namespace tovask {
namespace {

TEST(ChipFamilies, RegistryListsTheC3AfterTheOlderFamilies) {
  // chip_choices puts "auto" ahead of the families in registry order. The text form joins the same
  // names with commas and an "or" before the last one.
  EXPECT_EQ(chip_choices(), (std::vector<std::string>{"auto", "esp8266", "esp32", "esp32c3"}));
  EXPECT_EQ(chip_choices_text(), "auto, esp8266, esp32 or esp32c3");
  // The C3 brings no flash size name of its own.
  EXPECT_EQ(flash_size_names().size(), 9u);
}

// The C3's facts are plain fields of its ChipFamily record. It has no date register value, so a
// date-code lookup can never reach it. It also differs from the older families in its RISC-V ELF
// machine, its SPI user-register offset 0x18 and its separate ROM and stub capability sets.
TEST(ChipFamilies, C3FactsAsData) {
  const ChipFamily* c3 = family_by_option_name("esp32c3");
  ASSERT_NE(c3, nullptr);
  EXPECT_EQ(c3->chip_name, "ESP32-C3");
  EXPECT_FALSE(c3->date_reg_value.has_value());
  EXPECT_EQ(c3->bootloader_flash_offset, 0x0u);
  EXPECT_EQ(c3->image_extended_header, 16u);
  EXPECT_EQ(c3->image_chip_id, 5u);
  EXPECT_TRUE(c3->boot_checks_image_chip_id);
  EXPECT_EQ(c3->elf_machine, ELF_MACHINE_RISCV);
  EXPECT_EQ(c3->irom_map_start, 0x42000000u);
  EXPECT_EQ(c3->irom_map_end, 0x42800000u);
  EXPECT_EQ(c3->drom_map_start, 0x3C000000u);
  EXPECT_EQ(c3->drom_map_end, 0x3C800000u);
  EXPECT_EQ(c3->spi_reg_base, 0x60002000u);
  EXPECT_EQ(c3->spi_usr_offs, 0x18u);
  EXPECT_EQ(c3->spi_w0_offs, 0x58u);
  EXPECT_TRUE(c3->spi_has_mosi_dlen_reg);
  ASSERT_NE(c3->stub_code, nullptr);
  EXPECT_NE(c3->stub_code(), nullptr);
  // flash_size_code maps a size name through the C3's own table of five sizes, so "16MB" gives
  // 0x40.
  EXPECT_EQ(flash_size_code(*c3, "16MB"), 0x40);
  EXPECT_EQ(c3->flash_sizes.size(), 5u);
  // The ROM loader: four status bytes, the encrypted word, security information; our stub not.
  EXPECT_EQ(c3->rom.status_bytes_length, 4u);
  EXPECT_TRUE(c3->rom.flash_begin_encrypted_word);
  EXPECT_TRUE(c3->rom.security_info);
  EXPECT_TRUE(c3->rom.deflate && c3->rom.md5 && c3->rom.change_baud);
  EXPECT_EQ(c3->stub.status_bytes_length, 2u);
  EXPECT_FALSE(c3->stub.flash_begin_encrypted_word);
}

// Both Xtensa families share these values. Neither carries ROM magic words, so only the C3 can be
// found by a magic word.
TEST(ChipFamilies, OlderFamiliesKeepTheirFacts) {
  for (const char* name : {"esp8266", "esp32"}) {
    const ChipFamily* family = family_by_option_name(name);
    ASSERT_NE(family, nullptr);
    EXPECT_TRUE(family->date_reg_value.has_value()) << name;
    EXPECT_EQ(family->elf_machine, ELF_MACHINE_XTENSA) << name;
    EXPECT_EQ(family->spi_usr_offs, 0x1Cu) << name;
    EXPECT_FALSE(family->rom.flash_begin_encrypted_word) << name;
    EXPECT_FALSE(family->rom.security_info) << name;
    EXPECT_FALSE(family->boot_checks_image_chip_id) << name;
    EXPECT_TRUE(family->rom_magic_values.empty()) << name;
  }
}

// Each lookup returns a pointer into the registry or nullptr, so comparing with c3 checks that the
// very same record was found.
TEST(ChipFamilies, LookUpsBySecurityInfoMagicImageIdAndName) {
  const ChipFamily* c3 = family_by_option_name("esp32c3");
  EXPECT_EQ(family_by_security_info_chip_id(5), c3);
  // The ESP32's ROM gives no security information, so its id 0 names no family there.
  EXPECT_EQ(family_by_security_info_chip_id(0), nullptr);
  EXPECT_EQ(family_by_security_info_chip_id(9), nullptr);
  for (std::uint32_t magic : {0x6921506Fu, 0x1B31506Fu, 0x4881606Fu, 0x4361606Fu}) {
    EXPECT_EQ(family_by_rom_magic(magic), c3) << std::hex << magic;
  }
  EXPECT_EQ(family_by_rom_magic(0x00000009), nullptr);
  EXPECT_EQ(family_by_image_chip_id(5), c3);
  // Image chip id 0 resolves to the ESP32 even though security-information id 0 resolves to
  // nothing, because the two id spaces are looked up separately.
  EXPECT_EQ(family_by_image_chip_id(0), family_by_option_name("esp32"));
  EXPECT_EQ(family_by_image_chip_id(9), nullptr);
  EXPECT_EQ(family_by_name("ESP32-C3"), c3);
  // Name lookup accepts the name in either case and with or without its hyphen, while "auto" names
  // no family.
  EXPECT_EQ(family_by_name("esp32-c3"), c3);
  EXPECT_EQ(family_by_name("ESP32C3"), c3);
  EXPECT_EQ(family_by_name("ESP32"), family_by_option_name("esp32"));
  EXPECT_EQ(family_by_name("auto"), nullptr);
  // 0x03701000 is what a C3 reads at the date register, so the date code alone never identifies it
  // and detection has to go on to other evidence.
  EXPECT_EQ(family_by_date_reg(0x03701000), nullptr);
}

}  // namespace
}  // namespace tovask
