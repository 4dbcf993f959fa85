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

inline bool Core::store(std::uint32_t addr, unsigned size, std::uint32_t value) {
  const Region& r = _data_hint->region;
  const std::uint32_t off = addr - r.base;
  if (off < r.size && r.size - off >= size && (addr & (size - 1)) == 0 && r.writable && !r.executable) {
    std::memcpy(r.host + off, &value, size);
    return true;
  }
  return store_slow(addr, size, value);
}

}  // namespace tovask::riscv
