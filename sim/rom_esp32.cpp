#include "sim/chip_profile.h"

#include "protocol/loader_protocol.h"

namespace tovask::sim {

const ChipProfile& esp32_profile() {
  static const ChipProfile profile{
      .chip = Chip::esp32,
      .name = "esp32",
      .fixed_words = {{UART_DATE_REG, 0x15122500}},
      .rom_status_bytes = 4,
      .rom_flash_begin_bytes = 16,
      .rom_security_info = std::nullopt,
      .spi = {.base = 0x60002000, .w0_offset = 0x80, .has_length_registers = true, .alias = 0x3FF42000},
      .fuse_base = 0x6001A000,
      // MAC 24:0A:C4:A1:B2:C3; ESP32D0WDQ6 revision 1, dual core with Bluetooth, VRef
      // calibrated, no coding scheme.
      .default_fuses = {0x00000000, 0xC4A1B2C3, 0x0000240A, 0x00008000, 0x00000900, 0x00000000, 0x00000000},
      .fuse_option = "--efuse",
      // Compressed writes, MD5 and the baud-rate change.
      .rom_extra_opcodes = {LOADER_OP_CHANGE_BAUDRATE, LOADER_OP_FLASH_DEFL_BEGIN, LOADER_OP_FLASH_DEFL_DATA,
                            LOADER_OP_FLASH_DEFL_END, LOADER_OP_SPI_FLASH_MD5},
      .rom_begin_erase = erase_covered_sectors,
      .core =
          {
              .isa = CoreIsa::xtensa_windowed,
              // Instruction RAM (SRAM0 without the cache part) and the data RAM from the
              // ROM's data in SRAM2 up to the end of SRAM1.
              .ram = {{"iram", 0x40080000, 0x20000, true}, {"dram", 0x3FFAE000, 0x52000, false}},
              // Everything the ROM keeps in RAM while its loader runs. The first CPU's ROM
              // stack (0x3FFE1320-0x3FFE3F20) is not among them: the loader enters a program
              // on it, so a program may use it as its stack.
              .rom_ram = {{0x3FFAE000, 0x3FFAE6E0, "ROM data"},
                          {0x3FFAE6E0, 0x3FFAFF10, "Bluetooth ROM data"},
                          {0x3FFB8000, 0x3FFBFF70, "Bluetooth ROM BSS"},
                          {0x3FFE0000, 0x3FFE1320, "ROM data of the first CPU"},
                          {0x3FFE3F20, 0x3FFE7E30, "ROM data and stack of the second CPU"}},
              .rom_base = 0x40000000,
              .rom_size = 0x70000,
              // Registers on the peripheral bus; the transmit FIFO also through the AHB bus.
              .uart = {.base = 0x3FF40000, .fifo_write_alias = 0x60000000, .fractional_divider = true,
                       .rx_pointers = true, .interrupt_line = 5},
              .peripherals = {{0x3FF00000, 0x3FF80000}, {0x60000000, 0x60040000}},
              // Under the ROM loader the CPU and the peripheral bus run from the crystal.
              .clock_per_xtal_mhz = 1,
              .default_xtal_mhz = 40,
              .flash_descriptor = 0x3FFAE270,
              .rom_default_flash_size = 2u << 20,
              .flash_attached_at_entry = false,
              // Window overflow on, user vector mode, entered like a CALL8 from a few frames
              // deep in the ROM loader.
              .entry_return = 0x80007A10,
              .entry_sp = 0x3FFE3A00,
              .xtensa_entry = {.ps = 0x00060020, .windowbase = 3, .windowstart = 0b1011},
              .rom_functions =
                  {
                      {0x40062ED8, "esp_rom_spiflash_read", RomFunctionKind::flash_read},
                      {0x40062D50, "esp_rom_spiflash_write", RomFunctionKind::flash_write},
                      {0x40062CCC, "esp_rom_spiflash_erase_sector", RomFunctionKind::erase_sector},
                      {0x40062C4C, "esp_rom_spiflash_erase_block", RomFunctionKind::erase_block},
                      {0x40062C14, "esp_rom_spiflash_erase_chip", RomFunctionKind::erase_chip},
                      {0x40063238, "esp_rom_spiflash_config_param", RomFunctionKind::set_flash_params},
                      {0x40062A6C, "esp_rom_spiflash_attach", RomFunctionKind::flash_attach},
                      {0x40008658, "ets_efuse_get_spiconfig", RomFunctionKind::spi_config_fuse},
                      {0x40008534, "ets_delay_us", RomFunctionKind::delay_us},
                      {0x4000824C, "software_reset", RomFunctionKind::software_reset},
                  },
          },
      // An image with the extended header at 0x1000, normally the second-stage bootloader.
      // The flash windows need the cache's MMU set up, which the ROM leaves to the program it
      // boots: segments for them are not loaded, and the board does not map them.
      .boot =
          {
              .image_offset = 0x1000,
              .extended_header = true,
              .nominal_baud = 115200,
              .windows = {},
              .flash_mapped = {{0x3F400000, 0x3F800000}, {0x400C2000, 0x40C00000}},
              .image_chip_id = 0,
          },
  };
  return profile;
}

}  // namespace tovask::sim
