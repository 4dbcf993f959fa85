#pragma once
// Fields of the processor state register PS.

#include <cstdint>

namespace tovask::xtensa::ps {

inline constexpr std::uint32_t INTLEVEL_MASK = 0xF;
inline constexpr std::uint32_t EXCM = 1u << 4;
inline constexpr std::uint32_t UM = 1u << 5;
inline constexpr unsigned OWB_SHIFT = 8;
inline constexpr std::uint32_t OWB_MASK = 0xFu << OWB_SHIFT;
inline constexpr unsigned CALLINC_SHIFT = 16;
inline constexpr std::uint32_t CALLINC_MASK = 3u << CALLINC_SHIFT;
inline constexpr std::uint32_t WOE = 1u << 18;
// Bits a WSR PS keeps (RING is fixed at 0 on these single-ring cores).
inline constexpr std::uint32_t WRITABLE = 0x00070F3F;

inline constexpr unsigned intlevel(std::uint32_t ps) { return ps & INTLEVEL_MASK; }
inline constexpr unsigned callinc(std::uint32_t ps) { return (ps & CALLINC_MASK) >> CALLINC_SHIFT; }
inline constexpr unsigned owb(std::uint32_t ps) { return (ps & OWB_MASK) >> OWB_SHIFT; }

}  // namespace tovask::xtensa::ps
