#pragma once
// The one-byte checksum of a data block: every byte XORed into the seed. The loader checks it
// on each RAM or flash block, and a boot image carries the same sum of its segments.

#include <cstdint>
#include <span>

#include "protocol/loader_protocol.h"

namespace tovask {

inline std::uint8_t loader_checksum(std::span<const std::uint8_t> data,
                                    std::uint8_t state = LOADER_CHECKSUM_SEED) {
  for (const std::uint8_t b : data) state ^= b;
  return state;
}

}  // namespace tovask
