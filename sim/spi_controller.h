#pragma once
// The chip's SPI flash controller as the host drives it through register writes: setting the
// USR bit of the command register runs one user command (command, address, MOSI data from the
// data buffer, MISO bits back into it) against the flash chip, and the bit clears when done.
// The fixed command bits (write enable and disable, read status into RD_STATUS, page program
// of up to 32 bytes (64 on the ESP32-C3) from the data buffer, sector, block and chip erase) run their flash
// command the same way. Given a clock (a program on the emulated chip), an erase or program
// leaves the flash busy for its modelled time: the status shows BUSY and the flash ignores
// every command but a status read until then, as a real one does. A command lost that way is
// reported: a program that does not wait for the flash has a fault.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "sim/flash_chip.h"

namespace tovask::sim {

// Where a chip family keeps its flash controller's registers.
struct SpiLayout {
  std::uint32_t base;
  std::uint32_t w0_offset;     // first of the sixteen data-buffer words
  bool has_length_registers;   // separate MOSI/MISO bit-length registers (else both in USR1)
  std::uint32_t alias = 0;     // a second address of the same registers (0: none)
  // USER; USER1, USER2 and (with length registers) MOSI_DLEN, MISO_DLEN follow it word by word.
  std::uint32_t user_offset = 0x1C;
  std::uint32_t rd_status_offset = 0x10;  // where the fixed status read leaves the status
  std::uint32_t page_program_max_bytes = 32;  // the fixed page program's largest count
};

class SpiController {
 public:
  static constexpr std::uint32_t WINDOW_BYTES = 0x100;

  SpiController(SpiLayout layout, FlashChip& flash) : _layout(layout), _flash(flash) {}

  bool owns(std::uint32_t addr) const {
    return addr - _layout.base < WINDOW_BYTES || (_layout.alias && addr - _layout.alias < WINDOW_BYTES);
  }
  std::uint32_t read(std::uint32_t addr) const;
  void write(std::uint32_t addr, std::uint32_t value);

  // Back to the power-on state: every register 0.
  void reset() { _regs.fill(0); }
  // The chip's time in seconds, for flash busy times; empty: commands finish at once.
  void set_clock(std::function<double()> now) { _now = std::move(now); }
  // Told of a command the busy flash ignored ("flash-busy-command-lost", the command's code).
  using FaultReport = std::function<void(std::string_view what, std::uint32_t detail)>;
  void set_fault_report(FaultReport report) { _fault = std::move(report); }

 private:
  std::uint32_t& _reg(std::uint32_t offset) { return _regs[(offset % WINDOW_BYTES) / 4]; }
  std::uint32_t _reg(std::uint32_t offset) const { return _regs[(offset % WINDOW_BYTES) / 4]; }
  std::uint32_t _offset(std::uint32_t addr) const;
  bool _flash_busy() const;
  void _run_user_command();
  void _run_fixed_command(std::uint32_t bits);
  // Runs one flash command; a busy flash answers only status reads.
  Bytes _flash_command(std::uint8_t command, std::uint32_t address, ByteView mosi, std::size_t miso_bytes);

  SpiLayout _layout;
  FlashChip& _flash;
  std::array<std::uint32_t, WINDOW_BYTES / 4> _regs{};
  std::function<double()> _now;
  FaultReport _fault;
};

}  // namespace tovask::sim
