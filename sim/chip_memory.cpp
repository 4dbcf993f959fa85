#include "sim/chip_memory.h"

#include <algorithm>
#include <utility>

namespace tovask::sim {

ChipMemory::ChipMemory(std::span<const RamBank> banks) : _banks(banks.begin(), banks.end()) {
  // xorshift32: the same "random" power-on contents every time, so runs repeat exactly.
  // Made once; a reset copies it back, which keeps resets cheap.
  std::uint32_t x = 0x2545F491;
  for (const RamBank& bank : _banks) {
    Bytes& bytes = _power_on.emplace_back(bank.size);
    for (auto& byte : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      byte = static_cast<std::uint8_t>(x);
    }
  }
  _storage = _power_on;
}

void ChipMemory::reset() {
  // A reset runs while a host may be reopening the port: only RAM that can have changed is
  // restored, in place (the emulated core holds pointers into the banks).
  if (!_touched) return;
  for (std::size_t i = 0; i < _storage.size(); ++i) std::copy(_power_on[i].begin(), _power_on[i].end(), _storage[i].begin());
  _touched = false;
}

std::uint32_t ChipMemory::data_address(std::uint32_t addr) const {
  for (const RamBank& bank : _banks)
    if (bank.code_alias && addr - bank.code_alias < bank.size) return bank.base + (addr - bank.code_alias);
  return addr;
}

const RamBank* ChipMemory::bank_of(std::uint32_t addr, std::uint32_t length) const {
  addr = data_address(addr);
  for (const RamBank& bank : _banks)
    if (addr >= bank.base && std::uint64_t{addr} + length <= std::uint64_t{bank.base} + bank.size) return &bank;
  return nullptr;
}

bool ChipMemory::contains(std::uint32_t addr, std::uint32_t length) const { return bank_of(addr, length) != nullptr; }

const std::uint8_t* ChipMemory::at(std::uint32_t addr) const {
  addr = data_address(addr);
  for (std::size_t i = 0; i < _banks.size(); ++i)
    if (addr - _banks[i].base < _banks[i].size) return _storage[i].data() + (addr - _banks[i].base);
  return nullptr;
}

std::uint8_t* ChipMemory::at(std::uint32_t addr) {
  _touched = true;
  return const_cast<std::uint8_t*>(std::as_const(*this).at(addr));
}

std::uint32_t ChipMemory::read_word(std::uint32_t addr) const {
  const std::uint8_t* p = at(addr & ~3u);
  if (!p) return 0;
  return get_u32le(ByteView(p, 4), 0);
}

void ChipMemory::write_word(std::uint32_t addr, std::uint32_t value, std::uint32_t mask) {
  std::uint8_t* p = at(addr & ~3u);
  if (!p) return;
  for (unsigned i = 0; i < 4; ++i) {
    auto m = static_cast<std::uint8_t>(mask >> (8 * i));
    p[i] = static_cast<std::uint8_t>((p[i] & ~m) | (static_cast<std::uint8_t>(value >> (8 * i)) & m));
  }
}

void ChipMemory::write_bytes(std::uint32_t addr, ByteView bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (std::uint8_t* p = at(static_cast<std::uint32_t>(addr + i))) *p = bytes[i];
}

}  // namespace tovask::sim
