#include "sim/chip_profile.h"

namespace tovask::sim {

namespace {

// The ESP32 ROM erases exactly the sectors that the range touches.
FlashRange esp32_begin_erase(std::uint32_t offset, std::uint32_t erase_size) { return {offset, erase_size}; }

}  // namespace

const ChipProfile& esp32_profile() {
  static const ChipProfile profile{
      .chip = Chip::esp32,
      .name = "esp32",
      .date_code = 0x15122500,
      .rom_status_bytes = 4,
      .spi = {.base = 0x60002000, .w0_offset = 0x80, .has_length_registers = true},
      .fuse_base = 0x6001A000,
      // MAC 24:0A:C4:A1:B2:C3; ESP32D0WDQ6 revision 1, dual core with Bluetooth, VRef
      // calibrated, no coding scheme.
      .default_fuses = {0x00000000, 0xC4A1B2C3, 0x0000240A, 0x00008000, 0x00000900, 0x00000000, 0x00000000},
      // Compressed writes, MD5 and the baud-rate change.
      .rom_extra_opcodes = {0x0F, 0x10, 0x11, 0x12, 0x13},
      .rom_begin_erase = esp32_begin_erase,
  };
  return profile;
}

const ChipProfile& chip_profile(Chip chip) { return chip == Chip::esp8266 ? esp8266_profile() : esp32_profile(); }

}  // namespace tovask::sim
