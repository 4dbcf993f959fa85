#pragma once
// The chip's RAM as real byte arrays, so the emulated core reads and writes it directly and
// RAM downloads land where the program will find them. Each family lists its RAM banks; the
// ROM's own data lives in some of them, where a program must not write.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/common/bytes.h"

namespace tovask::sim {

struct RamBank {
  std::string_view name;  // "iram", "dram"
  std::uint32_t base;
  std::uint32_t size;
  bool executable;        // instruction RAM: fetched from, and reached by 32-bit words only
  // A second address the same bytes are seen at, on the instruction bus, where code runs and
  // any access width works (the ESP32-C3's SRAM; 0: none).
  std::uint32_t code_alias = 0;
};

// RAM that the ROM keeps its own variables in while its loader runs.
struct RomRamRange {
  std::uint32_t from, to;  // [from, to)
  std::string_view what;
};

class ChipMemory {
 public:
  explicit ChipMemory(std::span<const RamBank> banks);

  // Power-on contents: not zero but a fixed pseudo-random pattern, as RAM holds after reset
  // (a program must clear what it needs cleared).
  void reset();

  bool contains(std::uint32_t addr, std::uint32_t length = 1) const;
  // The bank holding [addr, addr + length), or nullptr.
  const RamBank* bank_of(std::uint32_t addr, std::uint32_t length = 1) const;
  // The address through the bank's own base of an address in its code alias (others as
  // they are).
  std::uint32_t data_address(std::uint32_t addr) const;
  // Host pointer to the byte at addr; the range must be contained.
  std::uint8_t* at(std::uint32_t addr);
  const std::uint8_t* at(std::uint32_t addr) const;

  std::uint32_t read_word(std::uint32_t addr) const;
  void write_word(std::uint32_t addr, std::uint32_t value, std::uint32_t mask);
  void write_bytes(std::uint32_t addr, ByteView bytes);

  std::span<const RamBank> banks() const { return _banks; }
  // Host storage of bank i (for mapping onto the core).
  std::uint8_t* storage(std::size_t i) {
    _touched = true;
    return _storage[i].data();
  }

 private:
  std::vector<RamBank> _banks;
  std::vector<Bytes> _power_on;
  std::vector<Bytes> _storage;
  bool _touched = false;  // written, or handed out for writing, since the last reset
};

}  // namespace tovask::sim
