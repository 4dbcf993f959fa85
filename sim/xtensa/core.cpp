// Core state, memory map and intercept registration. The run loop is in executor.cpp,
// loads and stores in memory.cpp, exceptions in exceptions.cpp, the window in windows.cpp.
#include "sim/xtensa/core.h"

#include <algorithm>
#include <stdexcept>

#include "sim/xtensa/ps.h"
#include "sim/xtensa/region_state.h"

namespace tovask::xtensa {
// An empty region the lookup hints start at, so the fast paths need no null checks.
Core::RegionState* Core::empty_region() {
  // A function-local static, built once and shared by every Core, so the hints have something to
  // point at before any region is mapped.
  static RegionState empty{};
  return &empty;
}

Core::Core(const CoreConfig& config, Bus& bus) : _config(config), _bus(bus) {
  // Only 16 or 64 is accepted because _ar_mask is num_aregs - 1 and must be all ones: 16 gives 15
  // and 64 gives 63.
  if (_config.num_aregs != 16 && _config.num_aregs != 64) {
    throw std::invalid_argument("Xtensa core: num_aregs must be 16 or 64");
  }
  if (_config.windowed && _config.num_aregs != 64) {
    throw std::invalid_argument("Xtensa core: a windowed core needs 64 address registers");
  }
  _ar_mask = _config.num_aregs - 1;
  _data_hint = empty_region();
  _exec_hint = empty_region();
  // reset() runs last because window_changed() inside it reads _ar_mask, so the mask must already
  // be set.
  reset();
}

Core::~Core() = default;

void Core::reset() {
  _ar.fill(0);
  _ps = 0x1F;
  _windowbase = 0;
  _wb4 = 0;
  _windowstart = 1;
  _vecbase = _config.reset_vecbase;
  _sar = _litbase = _depc = _exccause = _excvaddr = 0;
  _epc.fill(0);
  _eps.fill(0);
  _excsave.fill(0);
  _interrupt = _intenable = _debugcause = 0;
  _ccompare.fill(0);
  _cycles = 0;
  _instructions = 0;
  _ccount_adjust = 0;
  _icount = _icountlevel = _ibreakenable = _ddr = _mmid = _atomctl = 0;
  _ibreaka.fill(0);
  _dbreaka.fill(0);
  _dbreakc.fill(0);
  _misc.fill(0);
  _cpenable = _scompare1 = _br = 0;
  _lbeg = _lend = _lcount = 0;
  _waiting = false;
  _stop_pending = false;
  _halt_reason.clear();
  _exc_cause = _exc_pc = _exc_vaddr = 0;
  _recent.fill(0);
  _recent_count = 0;
  // With WINDOWBASE now 0, this recomputes _wb4 and _win_limit; request_event() then zeroes
  // _next_event so the run loop looks at events before its first instruction.
  window_changed();
  reschedule_timers();
  request_event();
}

void Core::map(const Region& region) {
  if (region.size == 0 || region.size % 4 != 0 || region.host == nullptr) {
    throw std::invalid_argument("Xtensa core: a region needs a host buffer and a size that is a non-zero multiple of 4");
  }
  // The sum is taken in 64 bits, so a region ending exactly at the top is accepted: base
  // 0xFFFFF000 with size 0x1000 ends at 0x100000000.
  if (static_cast<std::uint64_t>(region.base) + region.size > 0x100000000ull) {
    throw std::invalid_argument("Xtensa core: region runs past the end of the address space");
  }
  for (const auto& existing : _regions) {
    const Region& r = existing->region;
    // Half-open ranges overlap when each one starts before the other ends; the ends are widened to
    // 64 bits so a region at the top of memory cannot wrap to 0.
    if (region.base < r.base + static_cast<std::uint64_t>(r.size) && r.base < region.base + static_cast<std::uint64_t>(region.size)) {
      throw std::invalid_argument("Xtensa core: region overlaps one already mapped");
    }
  }
  // The RegionState sits behind a unique_ptr so its address stays fixed as _regions grows, which
  // keeps the raw pointers in _exec_regions and the hints valid.
  auto state = std::make_unique<RegionState>();
  state->region = region;
  if (region.executable) _exec_regions.push_back(state.get());
  _regions.push_back(std::move(state));
  // An instruction cached at the end of a neighbour may now straddle into this region.
  drop_decodes(region.base - 2, region.size + 2);
}

void Core::invalidate(std::uint32_t addr, std::uint32_t size) { drop_decodes(addr - 2, size + 2); }

void Core::drop_decodes(std::uint32_t addr, std::uint32_t size) {
  // Each executable region is clipped to [addr, end), and the decodes in that span go back to a
  // default Decoded; a region whose decodes were never allocated has nothing to drop.
  const std::uint64_t end = static_cast<std::uint64_t>(addr) + size;
  for (RegionState* r : _exec_regions) {
    if (r->decodes.empty()) continue;
    const std::uint64_t base = r->region.base, limit = base + r->region.size;
    const std::uint64_t from = std::max<std::uint64_t>(addr, base), to = std::min(end, limit);
    for (std::uint64_t a = from; a < to; ++a) r->decodes[a - base] = Decoded{};
  }
}

void Core::intercept(std::uint32_t addr, Intercept handler) {
  if (!handler) {
    _intercepts.erase(addr);
  } else {
    // Whether the handler is added or removed, the decode at that byte is dropped so the next
    // fetch there looks again.
    _intercepts[addr] = std::make_shared<Intercept>(std::move(handler));
  }
  drop_decodes(addr, 1);
}

Core::RegionState* Core::find_region(std::uint32_t addr) {
  for (const auto& r : _regions) {
    if (r->contains(addr)) return r.get();
  }
  return nullptr;
}

const Core::RegionState* Core::find_region(std::uint32_t addr) const {
  for (const auto& r : _regions) {
    if (r->contains(addr)) return r.get();
  }
  return nullptr;
}

Core::RegionState* Core::find_exec(std::uint32_t addr) {
  for (RegionState* r : _exec_regions) {
    if (r->contains(addr)) {
      // Decodes are allocated on the first fetch, one per byte, because an instruction of 2 or 3
      // bytes may start at any offset.
      if (r->decodes.empty()) r->decodes.resize(r->region.size);
      return r;
    }
  }
  return nullptr;
}

bool Core::executable_at(std::uint32_t addr) const {
  for (const RegionState* r : _exec_regions) {
    if (r->contains(addr)) return true;
  }
  // An intercept address counts as executable even where no region is mapped.
  return _intercepts.count(addr) != 0;
}

void Core::halt(std::string why) {
  _halt_reason = std::move(why);
  _stop_pending = true;
  _stop_reason = Stop::halted;
  request_event();
}

// Only logical registers 0..15 of the current window are reachable, so set_a(17, v) writes a1.
std::uint32_t Core::a(unsigned i) const { return reg(i & 15); }

void Core::set_a(unsigned i, std::uint32_t value) { reg(i & 15) = value; }

void Core::set_ps(std::uint32_t value) {
  _ps = value;
  window_changed();
  request_event();
}

void Core::window_changed() {
  // Worked example: WINDOWBASE 3 gives _wb4 = 12 on a 64-register core, and on a 16-register core
  // the mask of 15 keeps it within the file.
  _wb4 = (_windowbase * 4) & _ar_mask;
  _win_limit = window_limit();
}

void Core::set_interrupt(unsigned bit, bool level) {
  if (bit >= 32) return;
  if (level) {
    _interrupt |= 1u << bit;
  } else {
    _interrupt &= ~(1u << bit);
  }
  request_event();
}

}  // namespace tovask::xtensa
