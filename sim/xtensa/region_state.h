#pragma once
// A mapped region as the core keeps it: the caller's description plus, for executable
// regions, the decoded instruction at every byte address (filled on first execution).

#include <vector>

#include "sim/xtensa/core.h"
#include "sim/xtensa/decoder.h"

namespace tovask::xtensa {

struct Core::RegionState {
  Region region;
  std::vector<Decoded> decodes;  // empty until code runs here; one entry per byte

  bool contains(std::uint32_t addr) const { return addr - region.base < region.size; }
};

}  // namespace tovask::xtensa
