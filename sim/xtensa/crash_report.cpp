// What a crash report shows: recent instruction addresses, registers, code bytes.
#include <cstdio>

#include "sim/xtensa/core.h"
#include "sim/xtensa/region_state.h"

namespace tovask::xtensa {

// Returns up to _recent.size() of the latest PCs, oldest first. _recent_count counts every PC
// recorded, and the mask keeps slot indices in 0..15. With a count of 20 and 16 slots, i runs
// 4..19 and reads slots 4..15, then 0..3.
std::vector<std::uint32_t> Core::recent_pcs() const {
  const std::uint64_t n = std::min<std::uint64_t>(_recent_count, _recent.size());
  std::vector<std::uint32_t> pcs;
  pcs.reserve(n);
  for (std::uint64_t i = _recent_count - n; i < _recent_count; ++i) pcs.push_back(_recent[i & 15]);
  return pcs;
}

// Looks up the region for each byte separately, so a range may cross regions. It stops with false
// at the first unmapped byte, leaving the bytes before it already written to out.
bool Core::peek(std::uint32_t addr, std::uint8_t* out, unsigned n) const {
  for (unsigned i = 0; i < n; ++i) {
    const RegionState* r = find_region(addr + i);
    if (r == nullptr) return false;
    out[i] = r->region.host[addr + i - r->region.base];
  }
  return true;
}

std::string Core::register_dump() const {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "pc=%08x ps=%08x sar=%u ccount=%08x cycles=%llu\n", _pc, _ps, _sar, ccount(),
                static_cast<unsigned long long>(_cycles));
  out += line;
  for (unsigned i = 0; i < 16; ++i) {
    // Sixteen address registers, four to a line: the newline follows a3, a7, a11 and a15.
    std::snprintf(line, sizeof line, "a%-2u=%08x%s", i, reg(i), (i % 4 == 3) ? "\n" : " ");
    out += line;
  }
  std::snprintf(line, sizeof line, "epc1=%08x exccause=%u excvaddr=%08x depc=%08x vecbase=%08x\n", _epc[1], _exccause,
                _excvaddr, _depc, _vecbase);
  out += line;
  std::snprintf(line, sizeof line, "interrupt=%08x intenable=%08x ccompare0=%08x debugcause=%02x\n", _interrupt,
                _intenable, _ccompare[0], _debugcause);
  out += line;
  if (_config.windowed) {
    std::snprintf(line, sizeof line, "windowbase=%u windowstart=%04x\n", _windowbase, _windowstart);
    out += line;
  }
  if (_config.lx6_options) {
    std::snprintf(line, sizeof line, "lbeg=%08x lend=%08x lcount=%08x\n", _lbeg, _lend, _lcount);
    out += line;
  }
  return out;
}

}  // namespace tovask::xtensa
