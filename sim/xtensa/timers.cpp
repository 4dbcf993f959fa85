// CCOUNT and the CCOMPARE timers. CCOUNT is the low 32 bits of the cycle count plus the
// offset a WSR CCOUNT set; each CCOMPAREn knows the absolute cycle of its next match.
#include "sim/xtensa/core.h"

namespace tovask::xtensa {

void Core::reschedule_timers() {
  const std::uint32_t now = ccount();
  for (unsigned i = 0; i < 3; ++i) {
    if (i >= _config.ccompare_count) {
      _timer_at[i] = UINT64_MAX;
      continue;
    }
    std::uint64_t ahead = static_cast<std::uint32_t>(_ccompare[i] - now);
    if (ahead == 0) ahead = 1ull << 32;
    _timer_at[i] = _cycles + ahead;
  }
  request_event();
}

void Core::fire_timers() {
  for (unsigned i = 0; i < _config.ccompare_count; ++i) {
    if (_cycles < _timer_at[i]) continue;
    // Stays pending until CCOMPAREn is written; matches again one CCOUNT wrap later.
    _interrupt |= 1u << _config.timer_interrupt[i];
    const std::uint64_t behind = _cycles - _timer_at[i];
    _timer_at[i] += ((behind >> 32) + 1) << 32;
  }
}

}  // namespace tovask::xtensa
