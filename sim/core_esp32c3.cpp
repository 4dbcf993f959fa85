// The ESP32-C3's core and the machine around it, as a program the ROM loader starts finds
// them: one SRAM on the data bus and again on the instruction bus, the ROM's part of it,
// UART0 clocked from the crystal, and the ROM functions a flasher stub calls. The facts no
// vendor source states are the named constants below, each UNCONFIRMED until a first real
// board shows it (docs/hardware-facts.md lists them).
#include "sim/chip_profile.h"

namespace tovask::sim {

namespace {

constexpr std::uint32_t SRAM_DATA = 0x3FC80000;  // the data bus sees 0x3FC80000-0x3FCE0000
constexpr std::uint32_t SRAM_CODE = 0x40380000;  // the instruction bus, the same bytes (+0x700000)
constexpr std::uint32_t SRAM_BYTES = 0x60000;

// The ROM loader's own RAM while it runs. Its stack (0x3FCDC710-0x3FCDE710) is left to the
// program, which it enters on that stack; the buffers below it and the data above it are the
// loader's. UNCONFIRMED that the loader uses nothing below 0x3FCCAE00: a first real board
// must run a stub whose data reaches up to there.
constexpr RomRamRange ROM_SHARED_BUFFERS{0x3FCCAE00, 0x3FCDC710, "ROM loader's shared buffers"};
constexpr RomRamRange ROM_DATA{0x3FCDE710, 0x3FCE0000, "ROM data and BSS"};

// UNCONFIRMED: the CPU clock while the ROM loader runs. The crystal's 40 MHz is taken (the
// SDK's comment "ROM bootloader is running at 40 MHz"; a reset divides it by two, which the
// ROM may or may not undo). A first real board must show how many cycles a stub's timed loop
// takes per microsecond (mcycle against the UART's byte times).
constexpr std::uint32_t CPU_CLOCK_PER_XTAL_MHZ = 1;
constexpr unsigned XTAL_MHZ = 40;  // the C3 supports only a 40 MHz crystal

// UNCONFIRMED: the state the loader enters a program in. The stack pointer near the top of
// its stack, the return address somewhere in the ROM (a program must never return there;
// the board ends it with a report if it does), machine mode with interrupts off.
constexpr std::uint32_t ENTRY_SP = 0x3FCDE600;
constexpr std::uint32_t ENTRY_RETURN = 0x40003C82;

// UART0's CLK_CONF at entry: its reset value (SCLK_SEL 3 = crystal, SCLK_EN, TX/RX clocks on)
// with SCLK_DIV_NUM 0, as the ROM leaves it (UNCONFIRMED that it writes 0 there: the reset
// value has 1; a stub writes 0 itself).
constexpr std::uint32_t UART_CLK_CONF = 0x78;
constexpr std::uint32_t UART_CLK_CONF_AT_ENTRY = 0x03700000;

// UNCONFIRMED: where the ROM keeps the flash geometry that esp_rom_spiflash_config_param sets
// (a word in its interface data; the SDK reaches it through a pointer at 0x3FCDFFF0), and the
// size it assumes until a program sets one.
constexpr std::uint32_t FLASH_DESCRIPTOR = 0x3FCDF838;
constexpr std::uint32_t ROM_DEFAULT_FLASH_SIZE = 2u << 20;

}  // namespace

CoreModel esp32c3_core() {
  return {
      .isa = CoreIsa::riscv,
      .ram = {{.name = "sram", .base = SRAM_DATA, .size = SRAM_BYTES, .executable = false, .code_alias = SRAM_CODE}},
      .rom_ram = {ROM_SHARED_BUFFERS, ROM_DATA},
      .rom_base = 0x40000000,
      .rom_size = 0x60000,
      .uart = {.base = 0x60000000,
               .fifo_write_alias = 0,
               .fractional_divider = true,
               .rx_pointers = false,
               .interrupt_line = 0,  // through the interrupt matrix: not modelled
               .clkdiv_bits = 12,
               .clk_conf = UART_CLK_CONF,
               .clk_conf_at_entry = UART_CLK_CONF_AT_ENTRY},
      // Every peripheral, the watchdogs (RTC_CNTL 0x60008000, TIMG0 0x6001F000) among them:
      // registers the board does not model read back what was written.
      .peripherals = {{0x60000000, 0x60100000}},
      .clock_per_xtal_mhz = CPU_CLOCK_PER_XTAL_MHZ,
      .default_xtal_mhz = XTAL_MHZ,
      .crystal_fixed = true,
      .flash_descriptor = FLASH_DESCRIPTOR,
      .rom_default_flash_size = ROM_DEFAULT_FLASH_SIZE,
      // SPI attach is required before flash commands, as on the ESP32.
      .flash_attached_at_entry = false,
      .entry_return = ENTRY_RETURN,
      .entry_sp = ENTRY_SP,
      .xtensa_entry = {},
      .rom_functions =
          {
              {0x4000010c, "esp_rom_spiflash_wait_idle", RomFunctionKind::wait_idle},
              {0x40000120, "esp_rom_spiflash_erase_chip", RomFunctionKind::erase_chip},
              {0x40000124, "esp_rom_spiflash_erase_block", RomFunctionKind::erase_block},
              {0x40000128, "esp_rom_spiflash_erase_sector", RomFunctionKind::erase_sector},
              {0x4000012c, "esp_rom_spiflash_write", RomFunctionKind::flash_write},
              {0x40000130, "esp_rom_spiflash_read", RomFunctionKind::flash_read},
              {0x40000134, "esp_rom_spiflash_config_param", RomFunctionKind::set_flash_params},
              {0x40000164, "esp_rom_spiflash_attach", RomFunctionKind::flash_attach},
              {0x4000071c, "ets_efuse_get_spiconfig", RomFunctionKind::spi_config_fuse},
              {0x40000050, "ets_delay_us", RomFunctionKind::delay_us},
              {0x40000090, "software_reset", RomFunctionKind::software_reset},
          },
      // RTC_CNTL OPTIONS0, SW_SYS_RST.
      .reset_register = 0x60008000,
      .reset_bits = 1u << 31,
  };
}

}  // namespace tovask::sim
