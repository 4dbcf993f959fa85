// The run loop: fetch from the decode cache of the executable region, dispatch to the
// instruction's handler (instructions.h) as the instruction table names it, and a single
// cycle comparison per instruction that stands for every asynchronous event (budget end,
// halt, a trap with no handler).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/riscv/decoder.h"
#include "sim/riscv/instructions.h"
#include "sim/riscv/memory_access.h"
#include "sim/riscv/region_state.h"

namespace tovask::riscv {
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
  std::uint8_t bytes[4] = {};
  const unsigned here = std::min<std::uint32_t>(4, region.region.size - offset);
  std::memcpy(bytes, region.region.host + offset, here);
  unsigned available = here;
  const unsigned needed = instruction_length(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
  bool cacheable = true;
  if (needed > here) {
    // The instruction runs into the next region: only executable memory may supply it.
    cacheable = false;
    if (RegionState* next = find_exec(pc + here)) {
      std::memcpy(bytes + here, next->region.host + (pc + here - next->region.base), needed - here);
      available = needed;
    }
  }
  Decoded d = decode(bytes, available);
  if (_intercepts.count(pc) != 0) {
    d = Decoded{};
    d.op = Op::intercept;
  } else if (available < d.length) {
    d.op = Op::fetch_fault;
  }
  if (!cacheable) {
    straddling = d;
    return straddling;
  }
  region.decodes[offset / 2] = d;
  if (_code_aliases) note_decoded(pc, d.length);
  return region.decodes[offset / 2];
}

void Core::run_outside(std::uint32_t pc) {
  if (_intercepts.count(pc) != 0) {
    run_intercept(pc);
    return;
  }
  // Only a PC set from outside can be odd: every jump clears bit 0.
  if (pc & 1) {
    trap(CAUSE_MISALIGNED_FETCH, pc, pc);
    return;
  }
  trap(CAUSE_FETCH_ACCESS, pc, pc);
}

void Core::run_intercept(std::uint32_t pc) {
  const auto found = _intercepts.find(pc);
  if (found == _intercepts.end()) {
    trap(CAUSE_FETCH_ACCESS, pc, pc);
    return;
  }
  const std::shared_ptr<Intercept> handler = found->second;  // the handler may change the table
  _recent[_recent_count++ & 15] = pc;
  ++_cycles;
  (*handler)(*this);
  if (!_stop_pending && _pc == pc) {
    halt("the intercept at " + hex(pc) + " returned without moving the PC (use return_from_call or set_pc)");
  }
}

Stop Core::run(std::uint64_t cycles) {
  _stop_pending = false;
  _budget_end = cycles > UINT64_MAX - _cycles ? UINT64_MAX : _cycles + cycles;
  request_event();

  for (;;) {
    if (_cycles >= _next_event) {
      if (_stop_pending) {
        _stop_pending = false;
        return _stop_reason;
      }
      if (_cycles >= _budget_end) return Stop::budget;
      _next_event = _budget_end;
    }
    const std::uint32_t pc = _pc;
    RegionState* er = _exec_hint;
    std::uint32_t off = pc - er->region.base;
    // Regions start on 4-byte boundaries, so an odd offset is an odd PC.
    if (off >= er->region.size || (off & 1) != 0) [[unlikely]] {
      er = (pc & 1) ? nullptr : find_exec(pc);
      if (er == nullptr) {
        run_outside(pc);
        continue;
      }
      _exec_hint = er;
      off = pc - er->region.base;
    }
    const Decoded* dp = &er->decodes[off / 2];
    if (dp->op == Op::undecoded) [[unlikely]] dp = &decode_at(*er, off);
    const Decoded d = *dp;
    if (d.op == Op::intercept) [[unlikely]] {
      run_intercept(pc);
      continue;
    }
    _recent[_recent_count++ & 15] = pc;
    const std::uint32_t next = pc + d.length;

    // The instruction table names each instruction's handler; the dispatch is made from it.
    Instructions::Flow flow = Instructions::Flow::redirected;
    switch (d.op) {
#define TOVASK_RISCV_OP_DISPATCH(id, name, handler, mask, match, format) \
  case Op::id:                                                           \
    flow = Instructions::handler(*this, d, pc, next);                    \
    break;
      TOVASK_RISCV_OPS(TOVASK_RISCV_OP_DISPATCH)
#undef TOVASK_RISCV_OP_DISPATCH
    }
    // Counted after the instruction, so a counter it reads shows the instructions before it.
    ++_instructions;
    ++_cycles;
    if (flow == Instructions::Flow::sequential) _pc = next;
  }
}

}  // namespace tovask::riscv
