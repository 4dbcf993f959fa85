#include <algorithm>

#include "sim/chip_profile.h"

namespace tovask::sim {

namespace {

// The ESP8266 ROM's erase routine counts the sectors from the start sector up to the next
// 64 KiB boundary twice: asked for n sectors it erases n plus the smaller of n and that head.
FlashRange esp8266_begin_erase(std::uint32_t offset, std::uint32_t erase_size) {
  constexpr std::size_t SECTOR = FLASH_SECTOR_BYTES;
  constexpr std::size_t SECTORS_PER_BLOCK = FLASH_BLOCK_BYTES / FLASH_SECTOR_BYTES;
  std::size_t asked = (std::size_t{erase_size} + SECTOR - 1) / SECTOR;
  std::size_t start = offset / SECTOR;
  std::size_t head = SECTORS_PER_BLOCK - start % SECTORS_PER_BLOCK;
  std::size_t erased = asked + std::min(asked, head);
  return {start * SECTOR, erased * SECTOR};
}

}  // namespace

const ChipProfile& esp8266_profile() {
  static const ChipProfile profile{
      .chip = Chip::esp8266,
      .name = "esp8266",
      .date_code = 0x00062000,
      .rom_status_bytes = 2,
      .spi = {.base = 0x60000200, .w0_offset = 0x40, .has_length_registers = false},
      .fuse_base = 0x3FF00050,
      // MAC 18:FE:34:A1:B2:C3 (the default vendor prefix), an ESP8266EX.
      .default_fuses = {0xC3000000, 0x0000A1B2, 0x00000000, 0x00000000},
      .rom_extra_opcodes = {},
      .rom_begin_erase = esp8266_begin_erase,
  };
  return profile;
}

}  // namespace tovask::sim
