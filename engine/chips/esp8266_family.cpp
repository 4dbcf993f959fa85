#include "engine/chips/esp8266_family.h"

#include "engine/stubs/stub_programs.h"

namespace tovask {
namespace {

// In header-code order, which is also the order a list of them is printed in.
constexpr FlashSizeCode kFlashSizes[] = {
    {"512KB", 0x00}, {"256KB", 0x10}, {"1MB", 0x20}, {"2MB", 0x30}, {"4MB", 0x40},
    {"2MB-c1", 0x50}, {"4MB-c1", 0x60}, {"8MB", 0x80}, {"16MB", 0x90},
};

}  // namespace

const ChipFamily& esp8266_family() {
  static const ChipFamily description{
      .chip_name = "ESP8266",
      .option_name = "esp8266",
      .date_reg_value = ESP8266_DATE_REG_VALUE,
      .bootloader_flash_offset = 0,
      .image_extended_header = 0,
      .irom_map_start = 0x40200000,
      .irom_map_end = 0x40300000,
      .drom_map_start = 0,
      .drom_map_end = 0,
      .spi_reg_base = 0x60000200,
      .spi_w0_offs = 0x40,
      .spi_has_mosi_dlen_reg = false,
      .spi_pin_choice = false,
      .vddsdio_choices = {},
      .flash_sizes = kFlashSizes,
      .stub_code = esp8266_stub_program,
      // The ROM loader writes plain blocks only and cannot compute digests; it erases too much
      // on a begin, and attaches its flash on a plain begin, knowing no attach command.
      .rom =
          [] {
            LoaderFacts rom = rom_loader_facts();
            rom.begin_erase_overshoots = true;
            rom.spi_attach = SpiAttach::flash_begin;
            rom.spi_set_params = false;
            return rom;
          }(),
      .stub = stub_facts(/*run_user_code=*/true),
  };
  return description;
}

}  // namespace tovask
