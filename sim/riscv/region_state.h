#pragma once
// A mapped region as the core keeps it: the caller's description plus, for executable
// regions, the decoded instruction at every halfword (filled on first execution).

#include <vector>

#include "sim/riscv/core.h"
#include "sim/riscv/decoder.h"

namespace tovask::riscv {

struct Core::RegionState {
  Region region;
  std::vector<Decoded> decodes;  // empty until code runs here; one entry per halfword
  // Offsets [store_from, store_to) where an aligned store takes the fast path: none in ROM
  // and code, and none over code decoded through the region's code alias.
  std::uint32_t store_from = 0, store_to = 0;

  bool contains(std::uint32_t addr) const { return addr - region.base < region.size; }
};

}  // namespace tovask::riscv
