/*
 * Routes the simulated chip's word reads and writes through its address space. Each access is
 * aligned down to a word, then tried in order: RAM, read-only words (fixed identity words before
 * fuses), the SPI controller, and finally a sparse map in which unwritten words read 0. Writes
 * merge into the current word under a mask, so byte writes are read-modify-write. reset clears the
 * map, the controller and RAM; fixed words and fuses keep their values.
 */
#include "sim/chip_bus.h"

namespace tovask::sim {

namespace {
// Keeps a host that writes all over the address space from growing the board without bound.
constexpr std::size_t MAX_MEMORY_WORDS = std::size_t{1} << 20;
}  // namespace

ChipBus::ChipBus(const ChipProfile& profile, std::vector<std::uint32_t> fuses, FlashChip& flash)
    : _profile(profile), _fuses(std::move(fuses)), _spi(profile.spi, flash), _ram(profile.core.ram) {}

const std::uint32_t* ChipBus::_read_only(std::uint32_t addr) const {
  for (const FixedWord& fixed : _profile.fixed_words)
    if (addr == fixed.addr) return &fixed.value;
  // When addr is below fuse_base the unsigned subtraction wraps to a huge n, so the range check
  // also needs addr >= fuse_base.
  std::uint32_t n = (addr - _profile.fuse_base) / 4;
  if (addr >= _profile.fuse_base && n < _fuses.size()) return &_fuses[n];
  return nullptr;
}

std::uint32_t ChipBus::read_word(std::uint32_t addr) const {
  // For example, 0x3FF00053 reads as the word at 0x3FF00050.
  addr &= ~3u;
  if (_ram.contains(addr, 4)) return _ram.read_word(addr);
  if (const auto* fixed = _read_only(addr)) return *fixed;
  if (_spi.owns(addr)) return _spi.read(addr);
  auto found = _memory.find(addr);
  return found == _memory.end() ? 0 : found->second;
}

void ChipBus::write_word(std::uint32_t addr, std::uint32_t value, std::uint32_t mask) {
  addr &= ~3u;
  if (_ram.contains(addr, 4)) {
    _ram.write_word(addr, value, mask);
    return;
  }
  if (_read_only(addr)) return;
  // For the controller this first reads its register through _spi.read, so a masked write keeps
  // the other bits as read.
  std::uint32_t merged = (read_word(addr) & ~mask) | (value & mask);
  if (_spi.owns(addr)) {
    _spi.write(addr, merged);
    return;
  }
  // Once the map holds 2^20 words, writes to new addresses are dropped silently; words already
  // present still change.
  if (_memory.size() >= MAX_MEMORY_WORDS && !_memory.contains(addr)) return;
  _memory[addr] = merged;
}

void ChipBus::write_bytes(std::uint32_t addr, ByteView bytes) {
  // Only a range lying wholly in RAM is copied at once. Otherwise each byte becomes a masked word
  // write: a byte at an address ending in 6 uses shift 16 and mask 0x00FF0000.
  if (_ram.contains(addr, static_cast<std::uint32_t>(bytes.size()))) {
    _ram.write_bytes(addr, bytes);
    return;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto at = static_cast<std::uint32_t>(addr + i);
    unsigned shift = 8 * (at % 4);
    write_word(at, static_cast<std::uint32_t>(bytes[i]) << shift, 0xFFu << shift);
  }
}

void ChipBus::reset() {
  _memory.clear();
  _spi.reset();
  _ram.reset();
}

}  // namespace tovask::sim
