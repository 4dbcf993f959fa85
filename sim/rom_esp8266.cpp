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
      .fixed_words = {{UART_DATE_REG, 0x00062000}},
      .rom_status_bytes = 2,
      .rom_flash_begin_bytes = 16,
      .rom_security_info = std::nullopt,
      .spi = {.base = 0x60000200, .w0_offset = 0x40, .has_length_registers = false},
      .fuse_base = 0x3FF00050,
      // MAC 18:FE:34:A1:B2:C3 (the default vendor prefix), an ESP8266EX.
      .default_fuses = {0xC3000000, 0x0000A1B2, 0x00000000, 0x00000000},
      .fuse_option = "--otp",
      .rom_extra_opcodes = {},
      .rom_begin_erase = esp8266_begin_erase,
      .core =
          {
              .isa = CoreIsa::xtensa_call0,
              // 32 KiB of instruction RAM (the next 32 KiB may be flash cache) and 96 KiB of
              // data RAM, whose top 16 KiB are the ROM's data and stacks.
              .ram = {{"iram", 0x40100000, 0x8000, true}, {"dram", 0x3FFE8000, 0x18000, false}},
              .rom_ram = {{0x3FFFC000, 0x3FFFE000, "ROM data and BSS"}},
              .rom_base = 0x40000000,
              .rom_size = 0x10000,
              .uart = {.base = 0x60000000, .fifo_write_alias = 0, .fractional_divider = false,
                       .rx_pointers = false, .interrupt_line = 5},
              .peripherals = {{0x3FF00000, 0x3FF01000}, {0x60000000, 0x60002000}},
              // The ROM assumes a 40 MHz crystal: on the usual 26 MHz one every clock runs at
              // 26/40 of its nominal 80 MHz, 52 MHz.
              .clock_per_xtal_mhz = 2,
              .default_xtal_mhz = 26,
              .flash_descriptor = 0x3FFFC714,
              .rom_default_flash_size = 512u << 10,
              .flash_attached_at_entry = true,
              .entry_return = 0x40001E40,
              .entry_sp = 0x3FFFFD70,
              .xtensa_entry = {.ps = 0x20, .windowbase = 0, .windowstart = 1},  // user vector mode, interrupts not masked
              .rom_functions =
                  {
                      {0x40004B1C, "SPIRead", RomFunctionKind::flash_read},
                      {0x40004A4C, "SPIWrite", RomFunctionKind::flash_write},
                      {0x40004A00, "SPIEraseSector", RomFunctionKind::erase_sector},
                      {0x400049B4, "SPIEraseBlock", RomFunctionKind::erase_block},
                      {0x40004984, "SPIEraseChip", RomFunctionKind::erase_chip},
                      {0x40004C2C, "SPIParamCfg", RomFunctionKind::set_flash_params},
                      {0x40002ECC, "ets_delay_us", RomFunctionKind::delay_us},
                      {0x400030F0, "ets_wdt_disable", RomFunctionKind::watchdog_off},
                      {0x4000264C, "software_reset", RomFunctionKind::software_reset},
                      {0x400047F0, "Cache_Read_Disable", RomFunctionKind::cache_off},
                  },
          },
      // A version 1 image at the start of the flash. The flash cache window shows the first
      // MiB of flash at 0x40200000 (an application normally turns the cache on itself; the
      // board has it on from the start).
      .boot =
          {
              .image_offset = 0x0,
              .extended_header = false,
              .nominal_baud = 115200,
              .windows = {{.base = 0x40200000, .size = 0x100000, .flash_offset = 0}},
              .flash_mapped = {{0x40200000, 0x40300000}},
              .image_chip_id = std::nullopt,
          },
  };
  return profile;
}

}  // namespace tovask::sim
