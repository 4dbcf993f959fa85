#pragma once
// The chip's address space as register reads and writes reach it: its RAM (where RAM
// downloads land), the fixed identity words, the fuse words, the SPI flash controller, and
// everything else as plain read-write memory.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/common/bytes.h"
#include "sim/chip_memory.h"
#include "sim/chip_profile.h"
#include "sim/spi_controller.h"

namespace tovask::sim {

class ChipBus {
 public:
  ChipBus(const ChipProfile& profile, std::vector<std::uint32_t> fuses, FlashChip& flash);

  std::uint32_t read_word(std::uint32_t addr) const;
  // Only the bits set in mask change. Read-only words (fixed words, fuses) ignore writes.
  void write_word(std::uint32_t addr, std::uint32_t value, std::uint32_t mask = 0xFFFFFFFF);
  void write_bytes(std::uint32_t addr, ByteView bytes);

  // A chip reset: memory and controller registers back to their power-on contents.
  void reset();

  ChipMemory& ram() { return _ram; }
  // The running program's clock for the flash controller's busy times (see SpiController).
  void set_spi_clock(std::function<double()> now) { _spi.set_clock(std::move(now)); }
  // Where the flash controller reports a command the busy flash ignored.
  void set_spi_fault_report(SpiController::FaultReport report) { _spi.set_fault_report(std::move(report)); }
  // Whether the address is a register the board models (not plain memory).
  bool modelled(std::uint32_t addr) const { return _read_only(addr & ~3u) || _spi.owns(addr); }

 private:
  const std::uint32_t* _read_only(std::uint32_t addr) const;

  const ChipProfile& _profile;
  std::vector<std::uint32_t> _fuses;
  SpiController _spi;
  ChipMemory _ram;
  std::unordered_map<std::uint32_t, std::uint32_t> _memory;
};

}  // namespace tovask::sim
