// The run loop: fetch from the decode cache of the executable region, one switch over the
// decoded operation, and a single cycle comparison per instruction that stands for every
// asynchronous event (budget end, timer match, interrupt, halt).
//
// Timing: 1 cycle per instruction, 2 more for a taken branch, jump, call or return, 1 more
// for a load. An intercept costs 1 cycle plus whatever it adds with add_cycles().
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "sim/xtensa/decoder.h"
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

#define R(i) reg(i)
#define TAKE(target)  \
  {                   \
    _pc = (target);   \
    _cycles += 2;     \
    continue;         \
  }
#define BRANCH_IF(cond) \
  if (cond) TAKE(pc + 4 + static_cast<std::uint32_t>(d.imm)) break;
#define ILLEGAL()                  \
  {                                \
    exception(CAUSE_ILLEGAL, pc);  \
    continue;                      \
  }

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
    const auto imm = static_cast<std::uint32_t>(d.imm);

    switch (d.op) {
      case Op::undecoded:
      case Op::intercept:
      case Op::illegal:
      case Op::ill:
      case Op::ill_n:
      case Op::ritlb0: case Op::iitlb: case Op::pitlb: case Op::witlb: case Op::ritlb1:
      case Op::rdtlb0: case Op::idtlb: case Op::pdtlb: case Op::wdtlb: case Op::rdtlb1:
      case Op::rer: case Op::wer: case Op::rfdo: case Op::rfdd:
      case Op::simcall: ILLEGAL();

      // Calls, jumps, returns.
      case Op::ret:
      case Op::ret_n: TAKE(R(0));
      case Op::retw:
      case Op::retw_n:
        if (do_retw(pc)) _cycles += 2;
        continue;
      case Op::jx: TAKE(R(d.b));
      case Op::callx0: {
        const std::uint32_t target = R(d.b);
        R(0) = next;
        TAKE(target);
      }
      case Op::callx4:
      case Op::callx8:
      case Op::callx12: {
        const std::uint32_t n = d.a / 4;
        const std::uint32_t target = R(d.b);
        R(d.a) = (n << 30) | (next & 0x3FFFFFFFu);
        _ps = (_ps & ~ps::CALLINC_MASK) | (n << ps::CALLINC_SHIFT);
        TAKE(target);
      }
      case Op::call0:
        R(0) = next;
        TAKE((pc & ~3u) + 4 + imm);
      case Op::call4:
      case Op::call8:
      case Op::call12: {
        const std::uint32_t n = d.a / 4;
        R(d.a) = (n << 30) | (next & 0x3FFFFFFFu);
        _ps = (_ps & ~ps::CALLINC_MASK) | (n << ps::CALLINC_SHIFT);
        TAKE((pc & ~3u) + 4 + imm);
      }
      case Op::j: TAKE(pc + 4 + imm);
      case Op::entry:
        if (!do_entry(pc, d.b, imm)) continue;
        break;
      case Op::movsp:
        if (!do_movsp(pc, d.a, d.b)) continue;
        break;
      case Op::rotw:
        _windowbase = (_windowbase + imm) & 15;
        window_changed();
        break;

      // No effect in a sequential interpreter.
      case Op::isync:
      case Op::rsync:
      case Op::esync:
      case Op::dsync:
      case Op::excw:
      case Op::memw:
      case Op::extw:
      case Op::nop:
      case Op::nop_n: break;

      // Exception returns and system instructions.
      case Op::rfe:
        set_ps(_ps & ~ps::EXCM);
        TAKE(_epc[1]);
      case Op::rfde: TAKE(_depc);
      case Op::rfwo:
      case Op::rfwu: {
        if (d.op == Op::rfwo) {
          _windowstart &= ~(1u << _windowbase);
        } else {
          _windowstart |= 1u << _windowbase;
        }
        _windowbase = ps::owb(_ps);
        set_ps(_ps & ~ps::EXCM);
        TAKE(_epc[1]);
      }
      case Op::rfi: {
        if (imm < 2 || imm > _config.nmi_level) ILLEGAL();
        const std::uint32_t target = _epc[imm];
        set_ps(_eps[imm]);
        TAKE(target);
      }
      case Op::brk:
        debug_exception(pc, 0x08);
        continue;
      case Op::break_n:
        debug_exception(pc, 0x10);
        continue;
      case Op::syscall:
        exception(CAUSE_SYSCALL, pc);
        continue;
      case Op::rsil: {
        const std::uint32_t old = _ps;
        set_ps((_ps & ~ps::INTLEVEL_MASK) | imm);
        R(d.a) = old;
        break;
      }
      case Op::waiti:
        set_ps((_ps & ~ps::INTLEVEL_MASK) | imm);
        _waiting = true;
        _pc = next;
        continue;
      case Op::rsr: {
        std::uint32_t v = 0;
        read_sr(imm, v);
        R(d.a) = v;
        break;
      }
      case Op::wsr: write_sr(imm, R(d.a)); break;
      case Op::xsr: {
        std::uint32_t old = 0;
        read_sr(imm, old);
        write_sr(imm, R(d.a));
        R(d.a) = old;
        break;
      }

      // Arithmetic and logic.
      case Op::and_: R(d.a) = R(d.b) & R(d.c); break;
      case Op::or_: R(d.a) = R(d.b) | R(d.c); break;
      case Op::xor_: R(d.a) = R(d.b) ^ R(d.c); break;
      case Op::add:
      case Op::add_n: R(d.a) = R(d.b) + R(d.c); break;
      case Op::addx2: R(d.a) = (R(d.b) << 1) + R(d.c); break;
      case Op::addx4: R(d.a) = (R(d.b) << 2) + R(d.c); break;
      case Op::addx8: R(d.a) = (R(d.b) << 3) + R(d.c); break;
      case Op::sub: R(d.a) = R(d.b) - R(d.c); break;
      case Op::subx2: R(d.a) = (R(d.b) << 1) - R(d.c); break;
      case Op::subx4: R(d.a) = (R(d.b) << 2) - R(d.c); break;
      case Op::subx8: R(d.a) = (R(d.b) << 3) - R(d.c); break;
      case Op::neg: R(d.a) = 0u - R(d.c); break;
      case Op::abs: {
        const std::uint32_t v = R(d.c);
        R(d.a) = static_cast<std::int32_t>(v) < 0 ? 0u - v : v;
        break;
      }
      case Op::addi:
      case Op::addmi:
      case Op::addi_n: R(d.a) = R(d.b) + imm; break;
      case Op::movi:
      case Op::movi_n: R(d.a) = imm; break;
      case Op::mov_n: R(d.a) = R(d.b); break;
      case Op::moveqz: if (R(d.c) == 0) R(d.a) = R(d.b); break;
      case Op::movnez: if (R(d.c) != 0) R(d.a) = R(d.b); break;
      case Op::movltz: if (static_cast<std::int32_t>(R(d.c)) < 0) R(d.a) = R(d.b); break;
      case Op::movgez: if (static_cast<std::int32_t>(R(d.c)) >= 0) R(d.a) = R(d.b); break;
      case Op::nsa: {
        const std::uint32_t v = R(d.b);
        const std::uint32_t x = v ^ static_cast<std::uint32_t>(static_cast<std::int32_t>(v) >> 31);
        R(d.a) = x == 0 ? 31u : static_cast<std::uint32_t>(std::countl_zero(x)) - 1;
        break;
      }
      case Op::nsau: R(d.a) = static_cast<std::uint32_t>(std::countl_zero(R(d.b))); break;
      case Op::min: {
        const auto x = static_cast<std::int32_t>(R(d.b)), y = static_cast<std::int32_t>(R(d.c));
        R(d.a) = static_cast<std::uint32_t>(std::min(x, y));
        break;
      }
      case Op::max: {
        const auto x = static_cast<std::int32_t>(R(d.b)), y = static_cast<std::int32_t>(R(d.c));
        R(d.a) = static_cast<std::uint32_t>(std::max(x, y));
        break;
      }
      case Op::minu: R(d.a) = std::min(R(d.b), R(d.c)); break;
      case Op::maxu: R(d.a) = std::max(R(d.b), R(d.c)); break;
      case Op::sext: {
        const unsigned shift = 31 - imm;
        R(d.a) = static_cast<std::uint32_t>(static_cast<std::int32_t>(R(d.b) << shift) >> shift);
        break;
      }
      case Op::clamps: {
        const std::int64_t v = static_cast<std::int32_t>(R(d.b));
        const std::int64_t hi = (std::int64_t{1} << imm) - 1, lo = -(std::int64_t{1} << imm);
        R(d.a) = static_cast<std::uint32_t>(std::clamp(v, lo, hi));
        break;
      }

      // Shifts.
      case Op::slli: R(d.a) = imm >= 32 ? 0 : R(d.b) << imm; break;
      case Op::srai: R(d.a) = static_cast<std::uint32_t>(static_cast<std::int32_t>(R(d.c)) >> imm); break;
      case Op::srli: R(d.a) = R(d.c) >> imm; break;
      case Op::src:
        R(d.a) = static_cast<std::uint32_t>(((static_cast<std::uint64_t>(R(d.b)) << 32) | R(d.c)) >> _sar);
        break;
      case Op::srl: R(d.a) = static_cast<std::uint32_t>(static_cast<std::uint64_t>(R(d.c)) >> _sar); break;
      case Op::sll: R(d.a) = static_cast<std::uint32_t>((static_cast<std::uint64_t>(R(d.b)) << 32) >> _sar); break;
      case Op::sra:
        R(d.a) = static_cast<std::uint32_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(R(d.c))) >> _sar);
        break;
      case Op::ssr: _sar = R(d.b) & 31; break;
      case Op::ssl: _sar = 32 - (R(d.b) & 31); break;
      case Op::ssa8l: _sar = (R(d.b) & 3) * 8; break;
      case Op::ssa8b: _sar = 32 - (R(d.b) & 3) * 8; break;
      case Op::ssai: _sar = imm; break;
      case Op::extui: R(d.a) = (R(d.c) >> imm) & ((1u << d.imm2) - 1); break;

      // Multiply and divide.
      case Op::mul16u: R(d.a) = (R(d.b) & 0xFFFF) * (R(d.c) & 0xFFFF); break;
      case Op::mul16s:
        R(d.a) = static_cast<std::uint32_t>(static_cast<std::int16_t>(R(d.b)) * static_cast<std::int16_t>(R(d.c)));
        break;
      case Op::mull: R(d.a) = R(d.b) * R(d.c); break;
      case Op::muluh:
        R(d.a) = static_cast<std::uint32_t>((static_cast<std::uint64_t>(R(d.b)) * R(d.c)) >> 32);
        break;
      case Op::mulsh:
        R(d.a) = static_cast<std::uint32_t>(static_cast<std::uint64_t>(
                     static_cast<std::int64_t>(static_cast<std::int32_t>(R(d.b))) *
                     static_cast<std::int32_t>(R(d.c))) >> 32);
        break;
      case Op::quou:
      case Op::quos:
      case Op::remu:
      case Op::rems: {
        const std::uint32_t x = R(d.b), y = R(d.c);
        if (y == 0) {
          exception(CAUSE_DIVIDE_BY_ZERO, pc);
          continue;
        }
        const auto sx = static_cast<std::int32_t>(x), sy = static_cast<std::int32_t>(y);
        const bool overflow = sx == INT32_MIN && sy == -1;
        switch (d.op) {
          case Op::quou: R(d.a) = x / y; break;
          case Op::remu: R(d.a) = x % y; break;
          case Op::quos: R(d.a) = overflow ? x : static_cast<std::uint32_t>(sx / sy); break;
          default: R(d.a) = overflow ? 0 : static_cast<std::uint32_t>(sx % sy); break;
        }
        break;
      }

      // Loads and stores.
      case Op::l32r: {
        const std::uint32_t base = (_litbase & 1) ? (_litbase & 0xFFFFF000u) : ((pc + 3) & ~3u);
        std::uint32_t v = 0;
        if (!load(base + imm, 4, v)) continue;
        R(d.a) = v;
        ++_cycles;
        break;
      }
      case Op::l8ui:
      case Op::l16ui:
      case Op::l16si:
      case Op::l32i:
      case Op::l32i_n:
      case Op::l32ai:
      case Op::l32e: {
        const unsigned size = d.op == Op::l8ui ? 1 : (d.op == Op::l16ui || d.op == Op::l16si) ? 2 : 4;
        std::uint32_t v = 0;
        if (!load(R(d.b) + imm, size, v)) continue;
        if (d.op == Op::l16si) v = static_cast<std::uint32_t>(static_cast<std::int16_t>(v));
        R(d.a) = v;
        ++_cycles;
        break;
      }
      case Op::s8i:
      case Op::s16i:
      case Op::s32i:
      case Op::s32i_n:
      case Op::s32ri:
      case Op::s32e: {
        const unsigned size = d.op == Op::s8i ? 1 : d.op == Op::s16i ? 2 : 4;
        if (!store(R(d.b) + imm, size, R(d.a))) continue;
        break;
      }
      case Op::s32c1i: {
        const std::uint32_t addr = R(d.b) + imm;
        std::uint32_t old = 0;
        if (!load(addr, 4, old)) continue;
        if (old == _scompare1 && !store(addr, 4, R(d.a))) continue;
        R(d.a) = old;
        ++_cycles;
        break;
      }

      // Branches.
      case Op::beqz:
      case Op::beqz_n: BRANCH_IF(R(d.b) == 0);
      case Op::bnez:
      case Op::bnez_n: BRANCH_IF(R(d.b) != 0);
      case Op::bltz: BRANCH_IF(static_cast<std::int32_t>(R(d.b)) < 0);
      case Op::bgez: BRANCH_IF(static_cast<std::int32_t>(R(d.b)) >= 0);
      case Op::beqi: BRANCH_IF(R(d.b) == d.imm2);
      case Op::bnei: BRANCH_IF(R(d.b) != d.imm2);
      case Op::blti: BRANCH_IF(static_cast<std::int32_t>(R(d.b)) < static_cast<std::int32_t>(d.imm2));
      case Op::bgei: BRANCH_IF(static_cast<std::int32_t>(R(d.b)) >= static_cast<std::int32_t>(d.imm2));
      case Op::bltui: BRANCH_IF(R(d.b) < d.imm2);
      case Op::bgeui: BRANCH_IF(R(d.b) >= d.imm2);
      case Op::bnone: BRANCH_IF((R(d.b) & R(d.c)) == 0);
      case Op::bany: BRANCH_IF((R(d.b) & R(d.c)) != 0);
      case Op::ball: BRANCH_IF((~R(d.b) & R(d.c)) == 0);
      case Op::bnall: BRANCH_IF((~R(d.b) & R(d.c)) != 0);
      case Op::beq: BRANCH_IF(R(d.b) == R(d.c));
      case Op::bne: BRANCH_IF(R(d.b) != R(d.c));
      case Op::blt: BRANCH_IF(static_cast<std::int32_t>(R(d.b)) < static_cast<std::int32_t>(R(d.c)));
      case Op::bge: BRANCH_IF(static_cast<std::int32_t>(R(d.b)) >= static_cast<std::int32_t>(R(d.c)));
      case Op::bltu: BRANCH_IF(R(d.b) < R(d.c));
      case Op::bgeu: BRANCH_IF(R(d.b) >= R(d.c));
      case Op::bbc: BRANCH_IF(((R(d.b) >> (R(d.c) & 31)) & 1) == 0);
      case Op::bbs: BRANCH_IF(((R(d.b) >> (R(d.c) & 31)) & 1) != 0);
      case Op::bbci: BRANCH_IF(((R(d.b) >> d.imm2) & 1) == 0);
      case Op::bbsi: BRANCH_IF(((R(d.b) >> d.imm2) & 1) != 0);

      // Zero-overhead loops.
      case Op::loop:
      case Op::loopnez:
      case Op::loopgtz: {
        const std::uint32_t count = R(d.b);
        _lcount = count - 1;
        _lbeg = next;
        _lend = pc + 4 + imm;
        const bool skip = (d.op == Op::loopnez && count == 0) ||
                          (d.op == Op::loopgtz && static_cast<std::int32_t>(count) <= 0);
        if (skip) TAKE(_lend);
        break;
      }
    }

    // Sequential flow; the end of a zero-overhead loop body jumps back.
    if (next == _lend && _lcount != 0 && !(_ps & ps::EXCM)) [[unlikely]] {
      --_lcount;
      next = _lbeg;
    }
    _pc = next;
  }
#undef R
#undef TAKE
#undef BRANCH_IF
#undef ILLEGAL
}

}  // namespace tovask::xtensa
