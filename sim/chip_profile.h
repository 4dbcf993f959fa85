#pragma once
// What sets the two chip families apart, as data: identity registers, fuse words, the flash
// controller's registers and what each ROM loader serves.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/spi_controller.h"

namespace tovask::sim {

enum class Chip { esp8266, esp32 };

// A flash range [offset, offset + length).
struct FlashRange {
  std::size_t offset;
  std::size_t length;
};

struct ChipProfile {
  Chip chip;
  std::string_view name;            // as on the command line: "esp8266", "esp32"
  std::uint32_t date_code;          // contents of the UART date register at 0x60000078
  std::size_t rom_status_bytes;     // status bytes at the end of every ROM answer
  SpiLayout spi;
  std::uint32_t fuse_base;          // OTP (ESP8266) or eFuse (ESP32) word 0
  std::vector<std::uint32_t> default_fuses;
  std::vector<std::uint8_t> rom_extra_opcodes;  // beyond the set both ROMs serve
  // What the ROM's flash begin erases for the erase size the host sent.
  FlashRange (*rom_begin_erase)(std::uint32_t offset, std::uint32_t erase_size);
};

inline constexpr std::uint32_t UART_DATE_REG = 0x60000078;

const ChipProfile& esp8266_profile();
const ChipProfile& esp32_profile();
const ChipProfile& chip_profile(Chip chip);

}  // namespace tovask::sim
