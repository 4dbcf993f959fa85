// Core state, memory map and intercept registration. The run loop is in executor.cpp,
// loads and stores in memory.cpp, traps in exceptions.cpp, CSRs in csr.cpp.
#include "sim/riscv/core.h"

#include <algorithm>
#include <stdexcept>

#include "sim/riscv/csr.h"
#include "sim/riscv/region_state.h"

namespace tovask::riscv {

// An empty region the lookup hints start at, so the fast paths need no null checks.
Core::RegionState* Core::empty_region() {
  // A function-local static, so every Core shares this one zeroed RegionState as the starting
  // hint.
  static RegionState empty{};
  return &empty;
}

Core::Core(const CoreConfig& config, Bus& bus) : _config(config), _bus(bus) {
  _data_hint = empty_region();
  _exec_hint = empty_region();
  // Runs last, after _config is copied, because reset reads reset_pc from it.
  reset();
}

Core::~Core() = default;

void Core::reset() {
  _x.fill(0);
  _pc = _config.reset_pc;
  _cycles = 0;
  _instructions = 0;
  // write_csr also forces MPP to machine mode, so it never reads otherwise.
  _mstatus = mstatus::MPP_MACHINE;
  _mie = _mip = _mtvec = _mscratch = _mepc = _mcause = _mtval = 0;
  _mcycle_adjust = _minstret_adjust = 0;
  _stop_pending = false;
  _halt_reason.clear();
  _exc_cause = _exc_pc = _exc_tval = 0;
  _recent.fill(0);
  _recent_count = 0;
  // Sets _next_event to 0, so the run loop checks budget and stop state at once instead of using a
  // stale event time.
  request_event();
}

void Core::map(const Region& region) {
  if (region.size == 0 || region.size % 4 != 0 || region.host == nullptr) {
    throw std::invalid_argument("RISC-V core: a region needs a host buffer and a size that is a non-zero multiple of 4");
  }
  // Ending exactly at 2^32 is allowed: base 0xFFFFF000 with size 0x1000 passes, and size 0x2000 is
  // refused.
  if (static_cast<std::uint64_t>(region.base) + region.size > 0x100000000ull) {
    throw std::invalid_argument("RISC-V core: region runs past the end of the address space");
  }
  for (const auto& existing : _regions) {
    const Region& r = existing->region;
    // Half-open ranges intersect only when each starts before the other ends. A region that begins
    // exactly where another ends is accepted.
    if (region.base < r.base + static_cast<std::uint64_t>(r.size) &&
        r.base < region.base + static_cast<std::uint64_t>(region.size)) {
      throw std::invalid_argument("RISC-V core: region overlaps one already mapped");
    }
  }
  auto state = std::make_unique<RegionState>();
  state->region = region;
  // [store_from, store_to) is the window where stores take the fast path. A writable data region
  // starts with it covering the whole region, and note_decoded shrinks it around decoded alias
  // bytes. Executable or read-only regions start with an empty window.
  state->store_to = region.writable && !region.executable ? region.size : 0;
  if (region.code_alias != 0) _code_aliases = true;
  if (region.executable) _exec_regions.push_back(state.get());
  _regions.push_back(std::move(state));
  // A 32-bit instruction cached at the end of a neighbour may now straddle into this region.
  drop_decodes(region.base - 2, region.size + 2);
}

void Core::invalidate(std::uint32_t addr, std::uint32_t size) {
  // Starting 2 bytes early also drops a 32-bit instruction that begins just before addr and
  // reaches into the changed bytes.
  drop_decodes(addr - 2, size + 2);
  if (!_code_aliases) return;
  for (const auto& r : _regions)
    if (r->region.code_alias != 0 && r->contains(addr)) drop_alias_decodes(*r, addr, size);
}

void Core::note_decoded(std::uint32_t addr, unsigned length) {
  for (const auto& r : _regions) {
    RegionState& s = *r;
    const std::uint32_t alias = s.region.code_alias;
    // The unsigned subtraction wraps for addresses below alias, so this one test rejects addresses
    // on either side of the alias range.
    if (alias == 0 || addr - alias >= s.region.size) continue;
    // Keep the larger side of the fast window next to the decoded bytes.
    const std::uint32_t from = (addr - alias) & ~3u;
    const std::uint32_t to = std::min<std::uint32_t>(s.region.size, ((addr - alias) + length + 3) & ~3u);
    if (to <= s.store_from || from >= s.store_to) continue;
    const std::uint32_t below = from > s.store_from ? from - s.store_from : 0;
    const std::uint32_t above = s.store_to > to ? s.store_to - to : 0;
    // Keeps whichever side is larger. With a region of size 0x1000, window [0, 0x1000), and 4
    // bytes decoded at alias+0x102: from=0x100 and to=0x108, so below=0x100 and above=0xEF8. The
    // window becomes [0x108, 0x1000).
    if (below >= above) {
      s.store_to = s.store_from + below;
    } else {
      s.store_from = to;
    }
  }
}

void Core::drop_decodes(std::uint32_t addr, std::uint32_t size) {
  const std::uint64_t end = static_cast<std::uint64_t>(addr) + size;
  for (RegionState* r : _exec_regions) {
    if (r->decodes.empty()) continue;
    const std::uint64_t base = r->region.base, limit = base + r->region.size;
    const std::uint64_t from = std::max<std::uint64_t>(addr, base), to = std::min(end, limit);
    // decodes holds one slot per 2 bytes. For addr 0x1003, size 1, in a region based at 0x1000, a
    // starts at 0x1002 and clears slot 1. A region with an empty table has never been fetched
    // from, so it is skipped above.
    for (std::uint64_t a = from & ~1ull; a < to; a += 2) r->decodes[(a - base) / 2] = Decoded{};
  }
}

void Core::drop_all_decodes() {
  // Clears every slot but keeps each table its full size.
  for (RegionState* r : _exec_regions) std::fill(r->decodes.begin(), r->decodes.end(), Decoded{});
}

void Core::intercept(std::uint32_t addr, Intercept handler) {
  if (!handler) {
    _intercepts.erase(addr);
  } else {
    _intercepts[addr] = std::make_shared<Intercept>(std::move(handler));
  }
  // Drops any decode cached at that address, so the next fetch there sees the intercept, or sees
  // the code again once the intercept is removed.
  drop_decodes(addr, 1);
}

Core::RegionState* Core::find_region(std::uint32_t addr) {
  for (const auto& r : _regions) {
    // Regions cannot overlap, so the first match is the only one.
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
      // The decode table is made on the first fetch from a region, with one slot per 2-byte
      // instruction boundary.
      if (r->decodes.empty()) r->decodes.resize(r->region.size / 2);
      return r;
    }
  }
  return nullptr;
}

bool Core::executable_at(std::uint32_t addr) const {
  for (const RegionState* r : _exec_regions) {
    if (r->contains(addr)) return true;
  }
  // An intercept address counts as executable even when no region covers it.
  return _intercepts.count(addr) != 0;
}

void Core::halt(std::string why) {
  _halt_reason = std::move(why);
  _stop_pending = true;
  _stop_reason = Stop::halted;
  request_event();
}

void Core::set_x(unsigned i, std::uint32_t value) {
  // The index is masked to 0..31, so set_x(33, v) writes x1, and any write to x0 is dropped.
  if ((i & 31) != 0) _x[i & 31] = value;
}

}  // namespace tovask::riscv
