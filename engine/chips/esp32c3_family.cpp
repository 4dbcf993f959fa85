#include "engine/chips/esp32c3_family.h"

#include "engine/chips/esp32_family.h"
#include "engine/stubs/stub_programs.h"

namespace tovask {
namespace {

// The header codes are the ESP32's; sizes above 16 MB need 4-byte flash addresses, which the
// engine does not speak.
constexpr FlashSizeCode kFlashSizes[] = {
    {"1MB", 0x00}, {"2MB", 0x10}, {"4MB", 0x20}, {"8MB", 0x30}, {"16MB", 0x40},
};

// Everything here about the ROM loader is UNCONFIRMED (docs/hardware-facts.md, ESP32-C3): a
// first real board must show each of these.
LoaderFacts rom_facts() {
  // Like the ESP32's ROM: compressed writes, digests, baud change (new rate, 0), the attach
  // command with its pin word, the flash geometry, begin erasing exactly the sectors covered.
  LoaderFacts rom = esp32_family().rom;
  // UNCONFIRMED: four status bytes end every ROM answer, as on the ESP32.
  rom.status_bytes_length = 4;
  // UNCONFIRMED: the flash begins take the fifth, "encrypted" word (the ROM refuses 16 bytes).
  rom.flash_begin_encrypted_word = true;
  // UNCONFIRMED: the ROM answers the security-information request (20 bytes, chip id 5).
  rom.security_info = true;
  return rom;
}

}  // namespace

const ChipFamily& esp32c3_family() {
  static const ChipFamily description{
      .chip_name = "ESP32-C3",
      .option_name = "esp32c3",
      // 0x60000078 is the UART's CLK_CONF register here, not a date code.
      .date_reg_value = std::nullopt,
      // UNCONFIRMED: the ROM boots the image at flash offset 0.
      .bootloader_flash_offset = 0x0,
      .image_extended_header = 16,
      // The flash MMU maps 64 KiB pages to both buses: code at 0x42000000, data at 0x3C000000.
      .irom_map_start = 0x42000000,
      .irom_map_end = 0x42800000,
      .drom_map_start = 0x3C000000,
      .drom_map_end = 0x3C800000,
      // SPI1 (SPI_MEM_1): its user registers sit 4 bytes lower than the ESP32's.
      .spi_reg_base = 0x60002000,
      .spi_w0_offs = 0x58,
      .spi_has_mosi_dlen_reg = true,
      .spi_usr_offs = 0x18,
      .spi_pin_choice = false,
      .vddsdio_choices = {},
      .flash_sizes = kFlashSizes,
      .stub_code = esp32c3_stub_program,
      .rom = rom_facts(),
      // Our stub keeps the 16-byte flash begins and two status bytes.
      .stub = stub_facts(/*run_user_code=*/false),
      .elf_machine = ELF_MACHINE_RISCV,
      .image_chip_id = ESP32C3_IMAGE_CHIP_ID,
      // UNCONFIRMED: the boot ROM refuses an image whose chip id is another family's.
      .boot_checks_image_chip_id = true,
      .rom_magic_values = ESP32C3_ROM_MAGIC_VALUES,
  };
  return description;
}

}  // namespace tovask
