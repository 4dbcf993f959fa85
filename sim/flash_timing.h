#pragma once
// How long a typical 4 MiB NOR flash (25Q32 class) takes to erase and program. The board
// spends these times only when the link is paced, so benchmarks see realistic figures.

#include <cstddef>

namespace tovask::sim::flash_timing {

inline constexpr double SECTOR_ERASE_S = 0.045;    // 4 KiB
inline constexpr double BLOCK_ERASE_S = 0.150;     // 64 KiB, aligned
inline constexpr double CHIP_ERASE_PER_MIB_S = 2.5;
// A page program: the first byte, then each further one (a whole page about 0.67 ms).
inline constexpr double PROGRAM_FIRST_BYTE_S = 30e-6;
inline constexpr double PROGRAM_NEXT_BYTE_S = 2.5e-6;

constexpr double program_seconds(std::size_t bytes) {
  return bytes == 0 ? 0.0 : PROGRAM_FIRST_BYTE_S + PROGRAM_NEXT_BYTE_S * static_cast<double>(bytes - 1);
}

}  // namespace tovask::sim::flash_timing
