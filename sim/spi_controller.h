#pragma once
// The chip's SPI flash controller as the host drives it through register writes: setting the
// USR bit of the command register runs one user command (command, address, MOSI data from the
// data buffer, MISO bits back into it) against the flash chip, and the bit clears when done.

#include <array>
#include <cstdint>

#include "sim/flash_chip.h"

namespace tovask::sim {

// Where a chip family keeps its flash controller's registers.
struct SpiLayout {
  std::uint32_t base;
  std::uint32_t w0_offset;     // first of the sixteen data-buffer words
  bool has_length_registers;   // separate MOSI/MISO bit-length registers (else both in USR1)
};

class SpiController {
 public:
  static constexpr std::uint32_t WINDOW_BYTES = 0x100;

  SpiController(SpiLayout layout, FlashChip& flash) : _layout(layout), _flash(flash) {}

  bool owns(std::uint32_t addr) const { return addr - _layout.base < WINDOW_BYTES; }
  std::uint32_t read(std::uint32_t addr) const;
  void write(std::uint32_t addr, std::uint32_t value);

  // Back to the power-on state: every register 0.
  void reset() { _regs.fill(0); }

 private:
  std::uint32_t& _reg(std::uint32_t offset) { return _regs[(offset % WINDOW_BYTES) / 4]; }
  std::uint32_t _reg(std::uint32_t offset) const { return _regs[(offset % WINDOW_BYTES) / 4]; }
  void _run_user_command();

  SpiLayout _layout;
  FlashChip& _flash;
  std::array<std::uint32_t, WINDOW_BYTES / 4> _regs{};
};

}  // namespace tovask::sim
