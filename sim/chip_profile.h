#pragma once
// What sets the chip families apart, as data: identity registers, fuse words, the flash
// controller's registers and what each ROM loader serves.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/chip_memory.h"
#include "sim/flash_boot.h"
#include "sim/spi_controller.h"

namespace tovask::sim {

enum class Chip { esp8266, esp32, esp32c3 };

// A flash range [offset, offset + length).
struct FlashRange {
  std::size_t offset;
  std::size_t length;
};

// The UART0 registers, as far as the emulated chip models them.
struct UartLayout {
  std::uint32_t base;              // register block; the FIFO register is read here
  std::uint32_t fifo_write_alias;  // a second address of the FIFO register (0: none)
  bool fractional_divider;         // CLKDIV_FRAG in bits 23..20, sixteenths
  bool rx_pointers;                // MEM_RX_STATUS read/write pointers into the FIFO memory
  unsigned interrupt_line;         // the CPU interrupt its interrupt reaches
  // Added with the ESP32-C3 (the fields above keep their meaning; the defaults are the
  // ESP8266's and the ESP32's):
  unsigned clkdiv_bits = 20;       // width of CLKDIV's integer part, bits [n-1:0]
  std::uint32_t clk_conf = 0;      // offset of CLK_CONF, SCLK_DIV_NUM [19:12] dividing the UART's clock (0: none)
  std::uint32_t clk_conf_at_entry = 0;  // what CLK_CONF holds when the ROM loader enters a program
};

// ROM functions the emulated chip serves at their addresses.
enum class RomFunctionKind {
  flash_read,       // (addr, dst, len)
  flash_write,      // (addr, src, len)
  erase_sector,     // (sector)
  erase_block,      // (64 KiB block)
  erase_chip,       // ()
  set_flash_params, // (id, size, block, sector, page, status mask)
  flash_attach,     // (pins, legacy)
  spi_config_fuse,  // () -> pin word from the eFuses
  delay_us,         // (microseconds)
  watchdog_off,     // ()
  software_reset,   // () -> does not return
  cache_off,        // ()
  wait_idle,        // (chip descriptor) -> once the flash is no longer busy
};

struct RomFunction {
  std::uint32_t addr;
  std::string_view name;
  RomFunctionKind kind;
};

// The instruction set of the chip's CPU, and how its ROM functions are called.
enum class CoreIsa {
  xtensa_call0,     // lx106: call0 ABI, arguments in a2..
  xtensa_windowed,  // LX6: windowed code, reached with CALLn
  riscv,            // RV32IMC: ilp32, arguments in a0.., result in a0, return address in ra
};

// What an Xtensa program finds in its special registers when the ROM loader jumps to it.
struct XtensaEntry {
  std::uint32_t ps;
  std::uint32_t windowbase, windowstart;
};

// The core and the machine around it that a program loaded into RAM runs on.
struct CoreModel {
  CoreIsa isa;
  std::vector<RamBank> ram;
  std::vector<RomRamRange> rom_ram;  // ROM variables: a program must not write there
  std::uint32_t rom_base, rom_size;  // mask ROM
  UartLayout uart;
  // Peripheral address ranges [from, to): registers the board does not model read back
  // what was written. Anything outside RAM, ROM and these faults.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> peripherals;
  std::uint32_t clock_per_xtal_mhz;  // UART and CPU clock under the ROM loader, per MHz of crystal
  unsigned default_xtal_mhz;
  bool crystal_fixed = false;        // the chip is made for this crystal alone (--xtal refuses another)
  std::uint32_t flash_descriptor;    // where the ROM keeps the flash geometry
  std::uint32_t rom_default_flash_size;  // the geometry's size until a program sets one
  bool flash_attached_at_entry;      // the loader leaves the flash attached
  // What the program finds when the ROM loader jumps to it: the return address (a0 / ra)
  // and the stack pointer (a1 / sp), and on the Xtensa chips their special registers.
  std::uint32_t entry_return, entry_sp;
  XtensaEntry xtensa_entry;
  std::vector<RomFunction> rom_functions;
  // A register whose bits, set by a store, reset the chip as the ROM's software_reset does
  // (the ESP32-C3's RTC_CNTL OPTIONS0 SW_SYS_RST; 0: the board models none).
  std::uint32_t reset_register = 0;
  std::uint32_t reset_bits = 0;
};

// A word that register reads see and writes leave alone: identity registers, ROM words.
struct FixedWord {
  std::uint32_t addr;
  std::uint32_t value;
};

// The ROM loader's answer to the security-information request.
struct SecurityInfo {
  std::uint32_t flags;
  std::uint8_t flash_crypt_count;
  std::array<std::uint8_t, 7> key_purposes;
  std::uint32_t chip_id;  // numbered as in the image header
  std::uint32_t eco_version;
};

// The ESP32-C3's core and machine (core_esp32c3.cpp), for its chip profile.
CoreModel esp32c3_core();

struct ChipProfile {
  Chip chip;
  std::string_view name;            // as on the command line: "esp8266", "esp32", "esp32c3"
  // Fixed words register reads see: the word at 0x60000078 (the UART date code of the older
  // families) on every chip, and any more a family has.
  std::vector<FixedWord> fixed_words;
  std::size_t rom_status_bytes;     // status bytes at the end of every ROM answer
  // Data bytes of the ROM's flash begin and compressed flash begin: 16 (size, blocks, block
  // size, offset), or 20 with a fifth word asking for an encrypted write.
  std::size_t rom_flash_begin_bytes;
  // The answer to the security-information request; a ROM without one refuses the request.
  std::optional<SecurityInfo> rom_security_info;
  SpiLayout spi;
  std::uint32_t fuse_base;          // OTP (ESP8266) or eFuse (ESP32, ESP32-C3) word 0
  std::vector<std::uint32_t> default_fuses;  // as many words as the board's option takes
  std::string_view fuse_option;     // the option that sets them: "--otp" or "--efuse"
  std::vector<std::uint8_t> rom_extra_opcodes;  // beyond the set every ROM serves
  // What the ROM's flash begin erases for the erase size the host sent.
  FlashRange (*rom_begin_erase)(std::uint32_t offset, std::uint32_t erase_size);
  CoreModel core;
  BootModel boot;  // what the ROM does on a reset into run mode
};

inline constexpr std::uint32_t UART_DATE_REG = 0x60000078;

const ChipProfile& esp8266_profile();
const ChipProfile& esp32_profile();
const ChipProfile& esp32c3_profile();
const ChipProfile& chip_profile(Chip chip);
// The erase of a ROM that erases exactly the sectors the range touches (ESP32, ESP32-C3).
FlashRange erase_covered_sectors(std::uint32_t offset, std::uint32_t erase_size);
// Every family the board plays, in the order the usage text names them.
const std::vector<Chip>& all_chips();
// The family with that command-line name.
std::optional<Chip> chip_named(std::string_view name);

}  // namespace tovask::sim
