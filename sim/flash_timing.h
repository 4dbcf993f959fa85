#pragma once
// How long a typical 4 MiB NOR flash (25Q32 class) takes to erase and program. The board
// spends these times only when the link is paced, so benchmarks see realistic figures.

namespace tovask::sim::flash_timing {

inline constexpr double SECTOR_ERASE_S = 0.045;    // 4 KiB
inline constexpr double BLOCK_ERASE_S = 0.150;     // 64 KiB, aligned
inline constexpr double CHIP_ERASE_PER_MIB_S = 2.5;
inline constexpr double PAGE_PROGRAM_S = 0.0007;   // 256 bytes

}  // namespace tovask::sim::flash_timing
