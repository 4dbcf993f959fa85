// Loads and stores outside the fast path: other regions, IRAM word-only rules, ROM,
// misaligned accesses, stores into code, and the bus for everything unmapped.
#include <bit>
#include <cstring>

#include "sim/xtensa/memory_access.h"

namespace tovask::xtensa {

// load_slow and store_slow memcpy region bytes straight into a uint32_t, which yields the
// little-endian value only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the core keeps memory little-endian in host order");

// A mapped region answers directly, but word-only memory rejects any byte access. An unmapped
// address goes to the bus, which may replace the default cause, and only the low byte of its
// result is kept.
bool Core::load_byte_any(std::uint32_t addr, std::uint32_t& value) {
  if (RegionState* r = find_region(addr)) {
    if (r->region.word_only) {
      exception(CAUSE_LOAD_STORE_ERROR, _pc, true, addr);
      return false;
    }
    value = r->region.host[addr - r->region.base];
    return true;
  }
  std::uint32_t cause = CAUSE_LOAD_STORE_ERROR;
  std::uint32_t v = 0;
  if (!_bus.load(addr, 1, v, cause)) {
    exception(cause, _pc, true, addr);
    return false;
  }
  value = v & 0xFF;
  return true;
}

// A decode that starts up to two bytes before the stored byte may cover it, so an executable
// region drops the decodes at addr-2 through addr.
bool Core::store_byte_any(std::uint32_t addr, std::uint32_t value) {
  if (RegionState* r = find_region(addr)) {
    if (r->region.word_only || !r->region.writable) {
      exception(CAUSE_LOAD_STORE_ERROR, _pc, true, addr);
      return false;
    }
    r->region.host[addr - r->region.base] = static_cast<std::uint8_t>(value);
    count_change(addr);
    if (r->region.executable) drop_decodes(addr - 2, 3);
    return true;
  }
  std::uint32_t cause = CAUSE_LOAD_STORE_ERROR;
  if (!_bus.store(addr, 1, value & 0xFF, cause)) {
    exception(cause, _pc, true, addr);
    return false;
  }
  return true;
}

// Order of cases: alignment trap, an aligned access that fits in one region, an aligned access to
// unmapped space (the bus), then the byte-by-byte path. value changes only on success.
bool Core::load_slow(std::uint32_t addr, unsigned size, std::uint32_t& value) {
  const bool aligned = (addr & (size - 1)) == 0;
  if (!aligned && _config.unaligned_traps) {
    exception(CAUSE_ALIGNMENT, _pc, true, addr);
    return false;
  }
  RegionState* r = find_region(addr);
  if (aligned && r != nullptr && r->region.size - (addr - r->region.base) >= size) {
    if (r->region.word_only && size < 4) {
      exception(CAUSE_LOAD_STORE_ERROR, _pc, true, addr);
      return false;
    }
    _data_hint = r;
    std::uint32_t v = 0;
    std::memcpy(&v, r->region.host + (addr - r->region.base), size);
    value = v;
    return true;
  }
  if (aligned && r == nullptr) {
    std::uint32_t cause = CAUSE_LOAD_STORE_ERROR;
    std::uint32_t v = 0;
    if (!_bus.load(addr, size, v, cause)) {
      exception(cause, _pc, true, addr);
      return false;
    }
    // Narrow bus results are trimmed to their width, for example size 2 keeps 0xFFFF. Size 4 is
    // kept whole because 1u << 32 is undefined.
    value = size == 4 ? v : v & ((1u << (8 * size)) - 1);
    return true;
  }
  // Misaligned on a core that handles it, or an access across a region's end: byte by byte.
  // Code memory only serves whole aligned words, so a misaligned access there fails.
  if (r != nullptr && r->region.word_only) {
    exception(CAUSE_LOAD_STORE_ERROR, _pc, true, addr);
    return false;
  }
  // Bytes are assembled little-endian. A failing byte raises its fault at addr + i, not at addr.
  std::uint32_t v = 0;
  for (unsigned i = 0; i < size; ++i) {
    std::uint32_t b = 0;
    if (!load_byte_any(addr + i, b)) return false;
    v |= b << (8 * i);
  }
  value = v;
  return true;
}

// Same case order as load_slow. A store into code drops decodes from addr-2 over size+2 bytes; for
// example, a word at 0x40 drops 0x3E to 0x43. Only data regions become the hint.
bool Core::store_slow(std::uint32_t addr, unsigned size, std::uint32_t value) {
  const bool aligned = (addr & (size - 1)) == 0;
  if (!aligned && _config.unaligned_traps) {
    exception(CAUSE_ALIGNMENT, _pc, true, addr);
    return false;
  }
  RegionState* r = find_region(addr);
  if (aligned && r != nullptr && r->region.size - (addr - r->region.base) >= size) {
    if ((r->region.word_only && size < 4) || !r->region.writable) {
      exception(CAUSE_LOAD_STORE_ERROR, _pc, true, addr);
      return false;
    }
    std::memcpy(r->region.host + (addr - r->region.base), &value, size);
    count_change(addr);
    if (r->region.executable) {
      drop_decodes(addr - 2, size + 2);
    } else {
      _data_hint = r;
    }
    return true;
  }
  if (aligned && r == nullptr) {
    std::uint32_t cause = CAUSE_LOAD_STORE_ERROR;
    const std::uint32_t v = size == 4 ? value : value & ((1u << (8 * size)) - 1);
    if (!_bus.store(addr, size, v, cause)) {
      exception(cause, _pc, true, addr);
      return false;
    }
    return true;
  }
  // This covers the first byte's region only; the loop below checks the other bytes.
  if (r != nullptr && (r->region.word_only || !r->region.writable)) {
    exception(CAUSE_LOAD_STORE_ERROR, _pc, true, addr);
    return false;
  }
  // Check every byte first so a failing access changes nothing.
  for (unsigned i = 0; i < size; ++i) {
    const RegionState* br = find_region(addr + i);
    if (br != nullptr && (br->region.word_only || !br->region.writable)) {
      // The fault reports the access's start address, not the offending byte.
      exception(CAUSE_LOAD_STORE_ERROR, _pc, true, addr);
      return false;
    }
  }
  // The value is split low byte first, to match the little-endian loads.
  for (unsigned i = 0; i < size; ++i) {
    if (!store_byte_any(addr + i, (value >> (8 * i)) & 0xFF)) return false;
  }
  return true;
}

}  // namespace tovask::xtensa
