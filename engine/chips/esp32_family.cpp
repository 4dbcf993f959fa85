/*
 * Builds the ESP32 description once, on first call, and returns that same object every time; its
 * ROM facts are the shared ROM defaults with four fields changed, and its stub facts are the
 * common stub facts.
 */
#include "engine/chips/esp32_family.h"

#include "engine/stubs/stub_programs.h"

namespace tovask {
namespace {

// The header codes step by 0x10 per size, so any other size name fails flash_size_code for this
// family.
constexpr FlashSizeCode kFlashSizes[] = {
    {"1MB", 0x00}, {"2MB", 0x10}, {"4MB", 0x20}, {"8MB", 0x30}, {"16MB", 0x40},
};

}  // namespace

const ChipFamily& esp32_family() {
  static const ChipFamily description{
      .chip_name = "ESP32",
      .option_name = "esp32",
      .date_reg_value = ESP32_DATE_REG_VALUE,
      .bootloader_flash_offset = 0x1000,
      .image_extended_header = 16,
      .irom_map_start = 0x400D0000,
      .irom_map_end = 0x40400000,
      .drom_map_start = 0x3F400000,
      .drom_map_end = 0x3F800000,
      .spi_reg_base = 0x60002000,
      .spi_w0_offs = 0x80,
      .spi_has_mosi_dlen_reg = true,
      .spi_pin_choice = true,
      .vddsdio_choices = ESP32_VDDSDIO_CHOICES,
      .flash_sizes = kFlashSizes,
      .stub_code = esp32_stub_program,
      // The ROM loader already speaks compressed writes, digests and baud change.
      .rom =
          [] {
            // Copying rom_loader_facts keeps every other ROM behaviour at its default, such as 1
            // KiB blocks, erasing on begin and the attach command with the legacy flag.
            LoaderFacts rom = rom_loader_facts();
            rom.status_bytes_length = 4;
            rom.deflate = true;
            rom.md5 = true;
            rom.change_baud = true;
            return rom;
          }(),
      .stub = stub_facts(/*run_user_code=*/false),
  };
  return description;
}

}  // namespace tovask
