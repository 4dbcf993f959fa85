// Loads and stores outside the fast path: other regions, ROM, misaligned accesses, stores
// into code, and the bus for everything unmapped. Faults trap with mtval = the address.
#include <bit>
#include <cstring>

#include "sim/riscv/memory_access.h"

namespace tovask::riscv {

// The memcpy and memcmp below move word values straight into host bytes, which gives the target's
// byte order only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the core keeps memory little-endian in host order");

// Returns false without trapping; the caller raises the trap and reports the start address of the
// whole access.
bool Core::load_byte_any(std::uint32_t addr, std::uint32_t& value) {
  if (RegionState* r = find_region(addr)) {
    value = r->region.host[addr - r->region.base];
    return true;
  }
  std::uint32_t cause = CAUSE_LOAD_ACCESS;
  std::uint32_t v = 0;
  if (!_bus.load(addr, 1, v, cause)) return false;
  value = v & 0xFF;
  return true;
}

bool Core::store_byte_any(std::uint32_t addr, std::uint32_t value) {
  if (RegionState* r = find_region(addr)) {
    std::uint8_t& at = r->region.host[addr - r->region.base];
    if (at != static_cast<std::uint8_t>(value)) {
      at = static_cast<std::uint8_t>(value);
      count_change(addr);
    }
    // The range starts two bytes early because a 32-bit instruction that starts at the halfword
    // before also covers this byte.
    if (r->region.executable) drop_decodes(addr - 2, 3);
    drop_alias_decodes(*r, addr, 1);
    return true;
  }
  std::uint32_t cause = CAUSE_STORE_ACCESS;
  return _bus.store(addr, 1, value & 0xFF, cause);
}

// The store's offset in the region is applied to the alias. With base 0x1000, alias 0x9000 and a
// 4-byte store at 0x1010, decodes from 0x900E over 6 bytes are dropped.
void Core::drop_alias_decodes(const RegionState& region, std::uint32_t addr, std::uint32_t size) {
  if (region.region.code_alias == 0) return;
  drop_decodes(region.region.code_alias + (addr - region.region.base) - 2, size + 2);
}

// The checks run in a fixed order: a misalignment trap, an aligned access that fits in one region,
// an aligned access to unmapped memory, and then byte by byte.
bool Core::load_slow(std::uint32_t addr, unsigned size, std::uint32_t& value) {
  const bool aligned = (addr & (size - 1)) == 0;
  if (!aligned && _config.misaligned_traps) {
    trap(CAUSE_MISALIGNED_LOAD, _pc, addr);
    return false;
  }
  RegionState* r = find_region(addr);
  // Writing the check as a subtraction keeps addr + size from wrapping near the top of the address
  // space.
  if (aligned && r != nullptr && r->region.size - (addr - r->region.base) >= size) {
    _data_hint = r;
    std::uint32_t v = 0;
    std::memcpy(&v, r->region.host + (addr - r->region.base), size);
    value = v;
    return true;
  }
  if (aligned && r == nullptr) {
    std::uint32_t cause = CAUSE_LOAD_ACCESS;
    std::uint32_t v = 0;
    if (!_bus.load(addr, size, v, cause)) {
      trap(cause, _pc, addr);
      return false;
    }
    // Sub-word values are masked; for size 2 the mask is 0xFFFF. The size 4 case is kept apart
    // because shifting by 32 is undefined.
    value = size == 4 ? v : v & ((1u << (8 * size)) - 1);
    return true;
  }
  // Misaligned on a core that allows it, or an access across a region's end: byte by byte.
  std::uint32_t v = 0;
  for (unsigned i = 0; i < size; ++i) {
    std::uint32_t b = 0;
    if (!load_byte_any(addr + i, b)) {
      trap(CAUSE_LOAD_ACCESS, _pc, addr);
      return false;
    }
    v |= b << (8 * i);
  }
  value = v;
  return true;
}

bool Core::store_slow(std::uint32_t addr, unsigned size, std::uint32_t value) {
  const bool aligned = (addr & (size - 1)) == 0;
  if (!aligned && _config.misaligned_traps) {
    trap(CAUSE_MISALIGNED_STORE, _pc, addr);
    return false;
  }
  RegionState* r = find_region(addr);
  if (aligned && r != nullptr && r->region.size - (addr - r->region.base) >= size) {
    if (!r->region.writable) {
      trap(CAUSE_STORE_ACCESS, _pc, addr);
      return false;
    }
    std::uint8_t* at = r->region.host + (addr - r->region.base);
    if (std::memcmp(at, &value, size) != 0) {
      std::memcpy(at, &value, size);
      count_change(addr);
    }
    // The data hint only ever moves to a non-executable region, so the fast path never lands in
    // code.
    if (r->region.executable) {
      drop_decodes(addr - 2, size + 2);
    } else {
      drop_alias_decodes(*r, addr, size);
      _data_hint = r;
    }
    return true;
  }
  if (aligned && r == nullptr) {
    std::uint32_t cause = CAUSE_STORE_ACCESS;
    const std::uint32_t v = size == 4 ? value : value & ((1u << (8 * size)) - 1);
    if (!_bus.store(addr, size, v, cause)) {
      trap(cause, _pc, addr);
      return false;
    }
    return true;
  }
  // Check every byte first so a failing access changes nothing in mapped memory.
  for (unsigned i = 0; i < size; ++i) {
    // Unmapped bytes pass this check and are left to the bus in the loop below.
    const RegionState* br = find_region(addr + i);
    if (br != nullptr && !br->region.writable) {
      trap(CAUSE_STORE_ACCESS, _pc, addr);
      return false;
    }
  }
  for (unsigned i = 0; i < size; ++i) {
    if (!store_byte_any(addr + i, (value >> (8 * i)) & 0xFF)) {
      trap(CAUSE_STORE_ACCESS, _pc, addr);
      return false;
    }
  }
  return true;
}

}  // namespace tovask::riscv
