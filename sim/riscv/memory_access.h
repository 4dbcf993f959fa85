#pragma once
// The load/store fast path the executor inlines: an aligned access inside the region the
// last access hit. Everything else goes through load_slow / store_slow in memory.cpp.

#include <cstring>

#include "sim/riscv/core.h"
#include "sim/riscv/region_state.h"

namespace tovask::riscv {

inline bool Core::load(std::uint32_t addr, unsigned size, std::uint32_t& value) {
  const Region& r = _data_hint->region;
  const std::uint32_t off = addr - r.base;
  if (off < r.size && r.size - off >= size && (addr & (size - 1)) == 0) {
    std::uint32_t v = 0;
    std::memcpy(&v, r.host + off, size);
    value = v;
    return true;
  }
  return load_slow(addr, size, value);
}

inline void Core::count_change(std::uint32_t addr) {
  // Frames come and go below the stack pointer: calls at one depth reuse the same slots for
  // other return addresses, which is no work done.
  if (addr - (_x[2] - STACK_CHURN_BELOW) >= STACK_CHURN_BELOW + STACK_CHURN_ABOVE) ++_memory_changes;
}

inline bool Core::store(std::uint32_t addr, unsigned size, std::uint32_t value) {
  const RegionState& s = *_data_hint;
  const std::uint32_t off = addr - s.region.base;
  if (off >= s.store_from && off < s.store_to && s.store_to - off >= size && (addr & (size - 1)) == 0) {
    std::uint8_t* at = s.region.host + off;
    if (std::memcmp(at, &value, size) != 0) {
      std::memcpy(at, &value, size);
      count_change(addr);
    }
    return true;
  }
  return store_slow(addr, size, value);
}

}  // namespace tovask::riscv
