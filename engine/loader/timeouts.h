#pragma once
// Time-outs of the loader protocol, in seconds.

namespace tovask {

inline constexpr double DEFAULT_TIMEOUT = 3;
inline constexpr double CHIP_ERASE_TIMEOUT = 120;
inline constexpr double MAX_TIMEOUT = CHIP_ERASE_TIMEOUT * 2;
inline constexpr double SYNC_TIMEOUT = 0.1;
inline constexpr double MD5_TIMEOUT_PER_MB = 8;
inline constexpr double ERASE_REGION_TIMEOUT_PER_MB = 30;
inline constexpr double MEM_END_ROM_TIMEOUT = 0.05;
inline constexpr double DEFAULT_SERIAL_WRITE_TIMEOUT = 10;

// Bound on reads made outside a command (the stub's greeting, read-back frames), which
// wait under the port's standing read time-out: a silent board must not hang the engine.
inline constexpr double STANDING_READ_TIMEOUT = 5;

inline constexpr unsigned MAX_UINT32 = 0xFFFFFFFFu;
inline constexpr unsigned MAX_UINT24 = 0xFFFFFFu;

}  // namespace tovask
