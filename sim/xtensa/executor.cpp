// The run loop: fetch from the decode cache of the executable region, dispatch to the
// instruction's handler (instructions.h) as the instruction table names it, and a single
// cycle comparison per instruction that stands for every asynchronous event (budget end,
// timer match, interrupt, halt).
//
// Timing: 1 cycle per instruction, 2 more for a taken branch, jump, call or return, 1 more
// for a load. An intercept costs 1 cycle plus whatever it adds with add_cycles().
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "sim/xtensa/decoder.h"
#include "sim/xtensa/instructions.h"
#include "sim/xtensa/memory_access.h"
#include "sim/xtensa/ps.h"
#include "sim/xtensa/region_state.h"
#include "sim/xtensa/sr_access.h"

namespace tovask::xtensa {
namespace {

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

}  // namespace

const Decoded& Core::decode_at(RegionState& region, std::uint32_t offset) {
  static thread_local Decoded straddling;
  const std::uint32_t pc = region.region.base + offset;
  std::uint8_t bytes[3] = {};
  const unsigned here = std::min<std::uint32_t>(3, region.region.size - offset);
  std::memcpy(bytes, region.region.host + offset, here);
  unsigned available = here;
  const unsigned needed = instruction_length(bytes[0]);
  bool cacheable = true;
  if (needed > here) {
    // The instruction runs into the next region: only executable memory may supply it.
    cacheable = false;
    while (available < needed) {
      RegionState* next = find_exec(pc + available);
      if (next == nullptr) break;
      bytes[available] = next->region.host[pc + available - next->region.base];
      ++available;
    }
  }
  Decoded d = decode(bytes, available);
  if (_intercepts.count(pc) != 0) {
    d = Decoded{};
    d.op = Op::intercept;
  } else if (d.length == 0 || d.op == Op::illegal || available < d.length || !op_available(_config, d.op)) {
    d.op = Op::illegal;
    d.group = 0;
  } else if (d.op == Op::rsr || d.op == Op::wsr || d.op == Op::xsr) {
    const SrAccess access = d.op == Op::rsr ? SrAccess::read : d.op == Op::wsr ? SrAccess::write : SrAccess::exchange;
    if (!sr_accessible(_config, static_cast<unsigned>(d.imm), access)) {
      d.op = Op::illegal;
      d.group = 0;
    }
  }
  if (d.length == 0) d.length = 3;
  if (!cacheable) {
    straddling = d;
    return straddling;
  }
  region.decodes[offset] = d;
  return region.decodes[offset];
}

void Core::run_outside(std::uint32_t pc) {
  if (_intercepts.count(pc) != 0) {
    run_intercept(pc);
    return;
  }
  // No code here: report it as the core's instruction fetch error.
  exception(CAUSE_FETCH_ERROR, pc, true, pc);
}

void Core::run_intercept(std::uint32_t pc) {
  const auto found = _intercepts.find(pc);
  if (found == _intercepts.end()) {
    exception(CAUSE_FETCH_ERROR, pc, true, pc);
    return;
  }
  const std::shared_ptr<Intercept> handler = found->second;  // the handler may change the table
  _recent[_recent_count++ & 15] = pc;
  ++_cycles;
  (*handler)(*this);
  if (!_stop_pending && _pc == pc) {
    halt("the intercept at " + hex(pc) + " returned without moving the PC (use return_call0/return_windowed)");
  }
}

bool Core::service_event(Stop& stop) {
  for (;;) {
    if (_stop_pending) {
      _stop_pending = false;
      stop = _stop_reason;
      return true;
    }
    fire_timers();
    take_pending_interrupt(_pc);
    if (_stop_pending) continue;
    if (_waiting) {
      // Asleep: skip ahead to the next timer match that could wake the core.
      std::uint64_t wake = UINT64_MAX;
      for (unsigned i = 0; i < _config.ccompare_count; ++i) {
        const unsigned bit = _config.timer_interrupt[i];
        if (((_intenable >> bit) & 1) && _config.interrupt_level[bit] > ps::intlevel(_ps)) {
          wake = std::min(wake, _timer_at[i]);
        }
      }
      if (wake == UINT64_MAX) {
        stop = Stop::waiti;
        return true;
      }
      if (wake > _budget_end) {
        _cycles = std::max(_cycles, _budget_end);
        stop = Stop::budget;
        return true;
      }
      _cycles = std::max(_cycles, wake);
      continue;
    }
    if (_cycles >= _budget_end) {
      stop = Stop::budget;
      return true;
    }
    _next_event = _budget_end;
    for (unsigned i = 0; i < _config.ccompare_count; ++i) _next_event = std::min(_next_event, _timer_at[i]);
    return false;
  }
}

Stop Core::run(std::uint64_t cycles) {
  _stop_pending = false;
  _budget_end = cycles > UINT64_MAX - _cycles ? UINT64_MAX : _cycles + cycles;
  request_event();

  for (;;) {
    if (_cycles >= _next_event) {
      Stop stop;
      if (service_event(stop)) return stop;
    }
    const std::uint32_t pc = _pc;
    RegionState* er = _exec_hint;
    std::uint32_t off = pc - er->region.base;
    if (off >= er->region.size) {
      er = find_exec(pc);
      if (er == nullptr) {
        run_outside(pc);
        continue;
      }
      _exec_hint = er;
      off = pc - er->region.base;
    }
    const Decoded* dp = &er->decodes[off];
    if (dp->op == Op::undecoded) dp = &decode_at(*er, off);
    const Decoded d = *dp;
    if (d.op == Op::intercept) {
      run_intercept(pc);
      continue;
    }
    _recent[_recent_count++ & 15] = pc;
    if (d.group > _win_limit) {
      window_overflow(pc);
      continue;
    }
    ++_instructions;
    ++_cycles;
    std::uint32_t next = pc + d.length;

    // The instruction table names each instruction's handler; the dispatch is made from it.
    Instructions::Flow flow = Instructions::Flow::redirected;
    switch (d.op) {
#define TOVASK_XTENSA_OP_DISPATCH(id, name, option, handler, mask, match, operands) \
  case Op::id:                                               \
    flow = Instructions::handler(*this, d, pc, next);        \
    break;
      TOVASK_XTENSA_OPS(TOVASK_XTENSA_OP_DISPATCH)
#undef TOVASK_XTENSA_OP_DISPATCH
    }
    if (flow == Instructions::Flow::redirected) continue;

    // Sequential flow; the end of a zero-overhead loop body jumps back.
    if (next == _lend && _lcount != 0 && !(_ps & ps::EXCM)) [[unlikely]] {
      --_lcount;
      next = _lbeg;
    }
    _pc = next;
  }
}

}  // namespace tovask::xtensa
