/*
 * Carries out each instruction's effect on a Core through static, always-inlined members of
 * Core::Instructions, so the code can reach the core's private registers directly. Each handler
 * reads register indices a, b and c and the constants imm and imm2 from the Decoded record,
 * updates general registers or special state, and tells the run loop whether to advance to `next`
 * itself. Taken transfers go through take(), which adds the extra cycles, and loads add their own
 * cycle. Exceptions go through Core::exception or debug_exception, which set the PC, so those
 * handlers return redirected.
 */
#pragma once
// One handler per instruction, named by the instruction table (TOVASK_XTENSA_OPS in
// decoder.h); instructions that behave alike share one. Included by executor.cpp only: the
// run loop's dispatch is generated from the table and inlines these.
//
// A handler gets the decoded record, the instruction's address and the address of the next
// one. It returns `sequential` to go on at `next` (the run loop applies the end of a
// zero-overhead loop there), or `redirected` when it has set the PC itself: a taken branch,
// jump, call or return (2 more cycles, through take()), an exception, or a wait.

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>

#include "sim/xtensa/core.h"
#include "sim/xtensa/decoder.h"
#include "sim/xtensa/ps.h"

namespace tovask::xtensa {

// Holds no data: it only groups the handlers inside Core, which gives them access to private state
// such as _pc, _ps, _sar and the window registers.
struct Core::Instructions {
  enum class Flow : std::uint8_t { sequential, redirected };

// Every handler gets this same four-argument signature, which the generated dispatch in the run
// loop calls; the parameters are marked maybe_unused because most handlers ignore some of them.
#define TOVASK_XTENSA_HANDLER(name)                                                       \
  [[gnu::always_inline]] static inline Flow name([[maybe_unused]] Core& c,                \
                                                 [[maybe_unused]] const Decoded& d,       \
                                                 [[maybe_unused]] std::uint32_t pc,       \
                                                 [[maybe_unused]] std::uint32_t next)

  // The run loop has already counted 1 cycle for the instruction, so a taken transfer costs 3 in
  // all.
  [[gnu::always_inline]] static inline Flow take(Core& c, std::uint32_t target) {
    c._pc = target;
    c._cycles += 2;
    return Flow::redirected;
  }
  // The target is relative to the branch's own address: pc 0x40100010 with imm -8 gives
  // 0x4010000c. A branch that is not taken adds no cycles.
  [[gnu::always_inline]] static inline Flow branch_if(Core& c, const Decoded& d, std::uint32_t pc, bool taken) {
    return taken ? take(c, pc + 4 + static_cast<std::uint32_t>(d.imm)) : Flow::sequential;
  }
  [[gnu::always_inline]] static inline std::uint32_t imm(const Decoded& d) { return static_cast<std::uint32_t>(d.imm); }
  [[gnu::always_inline]] static inline std::int32_t sig(std::uint32_t v) { return static_cast<std::int32_t>(v); }
  // The address is b + imm. When load reports failure, register a is not written, no cycle is
  // added, and redirected keeps the run loop from setting the PC. With sign16 a loaded 0x8001
  // becomes 0xFFFF8001.
  [[gnu::always_inline]] static inline Flow load_into(Core& c, const Decoded& d, unsigned size, bool sign16) {
    std::uint32_t v = 0;
    if (!c.load(c.reg(d.b) + imm(d), size, v)) return Flow::redirected;
    if (sign16) v = static_cast<std::uint32_t>(static_cast<std::int16_t>(v));
    c.reg(d.a) = v;
    ++c._cycles;
    return Flow::sequential;
  }
  // The value comes from register a; a failed store returns redirected just as a failed load does.
  [[gnu::always_inline]] static inline Flow store_from(Core& c, const Decoded& d, unsigned size) {
    return c.store(c.reg(d.b) + imm(d), size, c.reg(d.a)) ? Flow::sequential : Flow::redirected;
  }
  // CALLn and CALLXn: the return address with the window increment in its top bits.
  [[gnu::always_inline]] static inline void windowed_link(Core& c, const Decoded& d, std::uint32_t next) {
    // With d.a = 8, n is 2, so a8 gets 0x80000000 with the low 30 bits of the return address, and
    // PS.CALLINC becomes 2.
    const std::uint32_t n = d.a / 4u;
    c.reg(d.a) = (n << 30) | (next & 0x3FFFFFFFu);
    c._ps = (c._ps & ~ps::CALLINC_MASK) | (n << ps::CALLINC_SHIFT);
  }

  // Encodings the core does not execute, and ILL itself.
  TOVASK_XTENSA_HANDLER(illegal) {
    // EPC points at the offending instruction itself, not at the next one.
    c.exception(CAUSE_ILLEGAL, pc);
    return Flow::redirected;
  }
  // No effect in a sequential interpreter (the synchronisation instructions, NOP).
  TOVASK_XTENSA_HANDLER(nop) { return Flow::sequential; }

  // Calls, jumps, returns and the window.
  TOVASK_XTENSA_HANDLER(ret) { return take(c, c.reg(0)); }
  // Every outcome is redirected, so do_retw must leave the PC set. The 2 transfer cycles are added
  // only when it returns true.
  TOVASK_XTENSA_HANDLER(retw) {
    if (c.do_retw(pc)) c._cycles += 2;
    return Flow::redirected;
  }
  TOVASK_XTENSA_HANDLER(jx) { return take(c, c.reg(d.b)); }
  // The target is read before a0 is written, so CALLX0 a0 jumps to the old a0 rather than to the
  // return address.
  TOVASK_XTENSA_HANDLER(callx0) {
    const std::uint32_t target = c.reg(d.b);
    c.reg(0) = next;
    return take(c, target);
  }
  // The target is read before windowed_link writes register a, so a target register equal to a
  // still supplies its old value.
  TOVASK_XTENSA_HANDLER(callxn) {
    const std::uint32_t target = c.reg(d.b);
    windowed_link(c, d, next);
    return take(c, target);
  }
  // The base is the word-aligned address: pc 0x40100006 with imm 0x10 gives 0x40100004 + 4 + 0x10
  // = 0x40100018.
  TOVASK_XTENSA_HANDLER(call0) {
    c.reg(0) = next;
    return take(c, (pc & ~3u) + 4 + imm(d));
  }
  TOVASK_XTENSA_HANDLER(calln) {
    windowed_link(c, d, next);
    return take(c, (pc & ~3u) + 4 + imm(d));
  }
  // Unlike CALL0, J uses the unaligned pc.
  TOVASK_XTENSA_HANDLER(j) { return take(c, pc + 4 + imm(d)); }
  // A false result from do_entry or do_movsp means it has already set the PC, so the run loop must
  // not advance.
  TOVASK_XTENSA_HANDLER(entry) { return c.do_entry(pc, d.b, imm(d)) ? Flow::sequential : Flow::redirected; }
  TOVASK_XTENSA_HANDLER(movsp) { return c.do_movsp(pc, d.a, d.b) ? Flow::sequential : Flow::redirected; }
  TOVASK_XTENSA_HANDLER(rotw) {
    // The sum is taken modulo 16, so a negative imm wraps: WINDOWBASE 0 with imm 0xFFFFFFFF gives
    // 15.
    c._windowbase = (c._windowbase + imm(d)) & 15;
    c.window_changed();
    return Flow::sequential;
  }

  // Exception returns and system instructions.
  TOVASK_XTENSA_HANDLER(rfe) {
    // EXCM is cleared before the jump to EPC[1], so the loop-end check and level-1 interrupts see
    // the restored state.
    c.set_ps(c._ps & ~ps::EXCM);
    return take(c, c._epc[1]);
  }
  // PS is left as it is; only the PC returns to DEPC.
  TOVASK_XTENSA_HANDLER(rfde) { return take(c, c._depc); }
  TOVASK_XTENSA_HANDLER(rfwo) {
    // The WINDOWSTART bit is cleared for the window in use before WINDOWBASE is restored from
    // PS.OWB; the order matters because the bit index is the old base. RFWU does the same but sets
    // the bit.
    c._windowstart &= ~(1u << c._windowbase);
    c._windowbase = ps::owb(c._ps);
    c.set_ps(c._ps & ~ps::EXCM);
    return take(c, c._epc[1]);
  }
  TOVASK_XTENSA_HANDLER(rfwu) {
    c._windowstart |= 1u << c._windowbase;
    c._windowbase = ps::owb(c._ps);
    c.set_ps(c._ps & ~ps::EXCM);
    return take(c, c._epc[1]);
  }
  TOVASK_XTENSA_HANDLER(rfi) {
    const std::uint32_t level = imm(d);
    // Only levels 2 through nmi_level have EPC/EPS pairs here; level 1 or anything above the NMI
    // level is treated as ILL. PS is restored whole from EPS[level].
    if (level < 2 || level > c._config.nmi_level) return illegal(c, d, pc, next);
    const std::uint32_t target = c._epc[level];
    c.set_ps(c._eps[level]);
    return take(c, target);
  }
  TOVASK_XTENSA_HANDLER(brk) {
    // BREAK and BREAK.N record different DEBUGCAUSE bits (0x08 and 0x10); both report at this
    // instruction's address.
    c.debug_exception(pc, 0x08);
    return Flow::redirected;
  }
  TOVASK_XTENSA_HANDLER(break_n) {
    c.debug_exception(pc, 0x10);
    return Flow::redirected;
  }
  TOVASK_XTENSA_HANDLER(syscall) {
    c.exception(CAUSE_SYSCALL, pc);
    return Flow::redirected;
  }
  TOVASK_XTENSA_HANDLER(rsil) {
    // Register a receives PS as it was before the new level was written into the cleared INTLEVEL
    // field.
    const std::uint32_t old = c._ps;
    c.set_ps((c._ps & ~ps::INTLEVEL_MASK) | imm(d));
    c.reg(d.a) = old;
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(waiti) {
    // The PC is set to the following instruction so the core resumes there when woken. Returning
    // redirected also skips the zero-overhead loop-end check, and _waiting makes service_event
    // skip ahead to the next timer that could wake the core.
    c.set_ps((c._ps & ~ps::INTLEVEL_MASK) | imm(d));
    c._waiting = true;
    c._pc = next;
    return Flow::redirected;
  }
  TOVASK_XTENSA_HANDLER(rsr) {
    std::uint32_t v = 0;
    c.read_sr(imm(d), v);
    c.reg(d.a) = v;
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(wsr) {
    c.write_sr(imm(d), c.reg(d.a));
    return Flow::sequential;
  }
  // The read happens before the write, so register a ends with the special register's previous
  // value.
  TOVASK_XTENSA_HANDLER(xsr) {
    std::uint32_t old = 0;
    c.read_sr(imm(d), old);
    c.write_sr(imm(d), c.reg(d.a));
    c.reg(d.a) = old;
    return Flow::sequential;
  }

  // Arithmetic and logic: a = b op c.
#define TOVASK_XTENSA_ALU(name, expr)          \
  TOVASK_XTENSA_HANDLER(name) {                \
    const std::uint32_t x = c.reg(d.b);        \
    const std::uint32_t y = c.reg(d.c);        \
    c.reg(d.a) = (expr);                       \
    return Flow::sequential;                   \
  }
  // All of these wrap modulo 2^32, and the x2/x4/x8 forms shift b before adding or subtracting c.
  TOVASK_XTENSA_ALU(and_, x & y)
  TOVASK_XTENSA_ALU(or_, x | y)
  TOVASK_XTENSA_ALU(xor_, x ^ y)
  TOVASK_XTENSA_ALU(add, x + y)
  TOVASK_XTENSA_ALU(addx2, (x << 1) + y)
  TOVASK_XTENSA_ALU(addx4, (x << 2) + y)
  TOVASK_XTENSA_ALU(addx8, (x << 3) + y)
  TOVASK_XTENSA_ALU(sub, x - y)
  TOVASK_XTENSA_ALU(subx2, (x << 1) - y)
  TOVASK_XTENSA_ALU(subx4, (x << 2) - y)
  TOVASK_XTENSA_ALU(subx8, (x << 3) - y)
  TOVASK_XTENSA_ALU(min, static_cast<std::uint32_t>(std::min(sig(x), sig(y))))
  TOVASK_XTENSA_ALU(max, static_cast<std::uint32_t>(std::max(sig(x), sig(y))))
  TOVASK_XTENSA_ALU(minu, std::min(x, y))
  TOVASK_XTENSA_ALU(maxu, std::max(x, y))
  TOVASK_XTENSA_ALU(mul16u, (x & 0xFFFF) * (y & 0xFFFF))
  TOVASK_XTENSA_ALU(mul16s, static_cast<std::uint32_t>(static_cast<std::int16_t>(x) * static_cast<std::int16_t>(y)))
  TOVASK_XTENSA_ALU(mull, x * y)
  TOVASK_XTENSA_ALU(muluh, static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) * y) >> 32))
  TOVASK_XTENSA_ALU(mulsh,
                    static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::int64_t{sig(x)} * sig(y)) >> 32))
  // SRC: the 64-bit b:c shifted right by SAR.
  TOVASK_XTENSA_ALU(src, static_cast<std::uint32_t>(((static_cast<std::uint64_t>(x) << 32) | y) >> c._sar))
#undef TOVASK_XTENSA_ALU

  TOVASK_XTENSA_HANDLER(neg) {
    // The subtraction is unsigned, so 0x80000000 stays 0x80000000 instead of overflowing; ABS does
    // the same for that value.
    c.reg(d.a) = 0u - c.reg(d.c);
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(abs) {
    const std::uint32_t v = c.reg(d.c);
    c.reg(d.a) = sig(v) < 0 ? 0u - v : v;
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(addi) {
    c.reg(d.a) = c.reg(d.b) + imm(d);
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(movi) {
    c.reg(d.a) = imm(d);
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(mov_n) {
    c.reg(d.a) = c.reg(d.b);
    return Flow::sequential;
  }

  // Conditional moves: a = b when c passes the test.
#define TOVASK_XTENSA_MOVE_IF(name, test)      \
  TOVASK_XTENSA_HANDLER(name) {                \
    const std::uint32_t y = c.reg(d.c);        \
    if (test) c.reg(d.a) = c.reg(d.b);         \
    return Flow::sequential;                   \
  }
  TOVASK_XTENSA_MOVE_IF(moveqz, y == 0)
  TOVASK_XTENSA_MOVE_IF(movnez, y != 0)
  TOVASK_XTENSA_MOVE_IF(movltz, sig(y) < 0)
  TOVASK_XTENSA_MOVE_IF(movgez, sig(y) >= 0)
#undef TOVASK_XTENSA_MOVE_IF

  TOVASK_XTENSA_HANDLER(nsa) {
    const std::uint32_t v = c.reg(d.b);
    // XOR with the sign mask turns a negative value into its complement, so leading sign bits
    // become leading zeros. v = 1 gives 31 - 1 = 30, and both 0 and -1 give 31.
    const std::uint32_t x = v ^ static_cast<std::uint32_t>(sig(v) >> 31);
    c.reg(d.a) = x == 0 ? 31u : static_cast<std::uint32_t>(std::countl_zero(x)) - 1;
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(nsau) {
    // std::countl_zero(0) is 32, so NSAU of zero yields 32.
    c.reg(d.a) = static_cast<std::uint32_t>(std::countl_zero(c.reg(d.b)));
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(sext) {
    // imm is the position of the sign bit: imm 7 on 0x80 shifts left by 24, then arithmetic shifts
    // right by 24, giving 0xFFFFFF80.
    const unsigned shift = 31 - imm(d);
    c.reg(d.a) = static_cast<std::uint32_t>(sig(c.reg(d.b) << shift) >> shift);
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(clamps) {
    const std::int64_t v = sig(c.reg(d.b));
    // The bounds are computed in 64 bits: imm 7 gives -128..127, so 300 becomes 127 and -300
    // becomes -128.
    const std::int64_t hi = (std::int64_t{1} << imm(d)) - 1, lo = -(std::int64_t{1} << imm(d));
    c.reg(d.a) = static_cast<std::uint32_t>(std::clamp(v, lo, hi));
    return Flow::sequential;
  }

  // Shifts.
  TOVASK_XTENSA_HANDLER(slli) {
    // Shifts of 32 or more are caught here because shifting a 32-bit value by 32 is undefined in
    // C++.
    c.reg(d.a) = imm(d) >= 32 ? 0 : c.reg(d.b) << imm(d);
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(srai) {
    c.reg(d.a) = static_cast<std::uint32_t>(sig(c.reg(d.c)) >> imm(d));
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(srli) {
    c.reg(d.a) = c.reg(d.c) >> imm(d);
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(srl) {
    // Widening to 64 bits keeps a SAR of 32 defined, and the result is then 0.
    c.reg(d.a) = static_cast<std::uint32_t>(static_cast<std::uint64_t>(c.reg(d.c)) >> c._sar);
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(sll) {
    // A left shift by 32 - SAR is done as a right shift of b placed in the upper half. SSL 4 sets
    // SAR to 28, giving b << 4, and SSL 0 sets SAR to 32, giving b unchanged.
    c.reg(d.a) = static_cast<std::uint32_t>((static_cast<std::uint64_t>(c.reg(d.b)) << 32) >> c._sar);
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(sra) {
    // The value is sign-extended to 64 bits, so a SAR of 32 yields all sign bits.
    c.reg(d.a) = static_cast<std::uint32_t>(static_cast<std::int64_t>(sig(c.reg(d.c))) >> c._sar);
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(ssr) {
    c._sar = c.reg(d.b) & 31;
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(ssl) {
    c._sar = 32 - (c.reg(d.b) & 31);
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(ssa8l) {
    // The low two address bits select a byte: an address ending in 3 gives SAR 24. SSA8B gives 32
    // - 24 = 8, and an aligned address gives 32.
    c._sar = (c.reg(d.b) & 3) * 8;
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(ssa8b) {
    c._sar = 32 - (c.reg(d.b) & 3) * 8;
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(ssai) {
    c._sar = imm(d);
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(extui) {
    // imm is the shift and imm2 the field width: a shift of 4 and width 8 on 0x12345678 give 0x67.
    c.reg(d.a) = (c.reg(d.c) >> imm(d)) & ((1u << d.imm2) - 1);
    return Flow::sequential;
  }

  // Division (DIV32): a divisor of 0 raises IntegerDivideByZero.
#define TOVASK_XTENSA_DIVIDE(name, expr)                            \
  TOVASK_XTENSA_HANDLER(name) {                                     \
    const std::uint32_t x = c.reg(d.b), y = c.reg(d.c);             \
    if (y == 0) {                                                   \
      c.exception(CAUSE_DIVIDE_BY_ZERO, pc);                        \
      return Flow::redirected;                                      \
    }                                                               \
    [[maybe_unused]] const bool overflow = sig(x) == INT32_MIN && sig(y) == -1; \
    c.reg(d.a) = (expr);                                            \
    return Flow::sequential;                                        \
  }
  // A zero divisor raises the exception before register a is written. INT32_MIN / -1 would be
  // undefined in C++, so QUOS returns x (0x80000000) and REMS returns 0 for it.
  TOVASK_XTENSA_DIVIDE(quou, x / y)
  TOVASK_XTENSA_DIVIDE(remu, x % y)
  TOVASK_XTENSA_DIVIDE(quos, overflow ? x : static_cast<std::uint32_t>(sig(x) / sig(y)))
  TOVASK_XTENSA_DIVIDE(rems, overflow ? 0u : static_cast<std::uint32_t>(sig(x) % sig(y)))
#undef TOVASK_XTENSA_DIVIDE

  // Loads and stores.
  TOVASK_XTENSA_HANDLER(l32r) {
    // When LITBASE bit 0 is set, literals are relative to LITBASE with its low 12 bits cleared.
    // Otherwise they are relative to pc + 3 rounded down to a word: pc 0x40100001 gives
    // 0x40100004.
    const std::uint32_t base = (c._litbase & 1) ? (c._litbase & 0xFFFFF000u) : ((pc + 3) & ~3u);
    std::uint32_t v = 0;
    if (!c.load(base + imm(d), 4, v)) return Flow::redirected;
    c.reg(d.a) = v;
    ++c._cycles;
    return Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(l8ui) { return load_into(c, d, 1, false); }
  TOVASK_XTENSA_HANDLER(l16ui) { return load_into(c, d, 2, false); }
  TOVASK_XTENSA_HANDLER(l16si) { return load_into(c, d, 2, true); }
  TOVASK_XTENSA_HANDLER(l32) { return load_into(c, d, 4, false); }
  TOVASK_XTENSA_HANDLER(s8i) { return store_from(c, d, 1); }
  TOVASK_XTENSA_HANDLER(s16i) { return store_from(c, d, 2); }
  TOVASK_XTENSA_HANDLER(s32) { return store_from(c, d, 4); }
  TOVASK_XTENSA_HANDLER(s32c1i) {
    // The store happens only when memory equals SCOMPARE1, and register a gets the old word either
    // way, so a equal to SCOMPARE1 afterwards means the swap took place. A failed load leaves
    // memory and a untouched.
    const std::uint32_t addr = c.reg(d.b) + imm(d);
    std::uint32_t old = 0;
    if (!c.load(addr, 4, old)) return Flow::redirected;
    if (old == c._scompare1 && !c.store(addr, 4, c.reg(d.a))) return Flow::redirected;
    c.reg(d.a) = old;
    ++c._cycles;
    return Flow::sequential;
  }

  // Branches on one register (against zero or a constant in imm2) or on two.
#define TOVASK_XTENSA_BRANCH(name, test)          \
  TOVASK_XTENSA_HANDLER(name) {                   \
    [[maybe_unused]] const std::uint32_t x = c.reg(d.b); \
    [[maybe_unused]] const std::uint32_t k = d.imm2;     \
    return branch_if(c, d, pc, (test));           \
  }
  // k is used exactly as decoded: BLTI and BGEI read it as signed, so a constant of -1 must arrive
  // as 0xFFFFFFFF, while BBCI and BBSI use it as a bit number. BALL is taken when every bit of c
  // is set in b, and BBC and BBS use only the low 5 bits of c.
  TOVASK_XTENSA_BRANCH(beqz, x == 0)
  TOVASK_XTENSA_BRANCH(bnez, x != 0)
  TOVASK_XTENSA_BRANCH(bltz, sig(x) < 0)
  TOVASK_XTENSA_BRANCH(bgez, sig(x) >= 0)
  TOVASK_XTENSA_BRANCH(beqi, x == k)
  TOVASK_XTENSA_BRANCH(bnei, x != k)
  TOVASK_XTENSA_BRANCH(blti, sig(x) < sig(k))
  TOVASK_XTENSA_BRANCH(bgei, sig(x) >= sig(k))
  TOVASK_XTENSA_BRANCH(bltui, x < k)
  TOVASK_XTENSA_BRANCH(bgeui, x >= k)
  TOVASK_XTENSA_BRANCH(bbci, ((x >> k) & 1) == 0)
  TOVASK_XTENSA_BRANCH(bbsi, ((x >> k) & 1) != 0)
  TOVASK_XTENSA_BRANCH(bnone, (x & c.reg(d.c)) == 0)
  TOVASK_XTENSA_BRANCH(bany, (x & c.reg(d.c)) != 0)
  TOVASK_XTENSA_BRANCH(ball, (~x & c.reg(d.c)) == 0)
  TOVASK_XTENSA_BRANCH(bnall, (~x & c.reg(d.c)) != 0)
  TOVASK_XTENSA_BRANCH(beq, x == c.reg(d.c))
  TOVASK_XTENSA_BRANCH(bne, x != c.reg(d.c))
  TOVASK_XTENSA_BRANCH(blt, sig(x) < sig(c.reg(d.c)))
  TOVASK_XTENSA_BRANCH(bge, sig(x) >= sig(c.reg(d.c)))
  TOVASK_XTENSA_BRANCH(bltu, x < c.reg(d.c))
  TOVASK_XTENSA_BRANCH(bgeu, x >= c.reg(d.c))
  TOVASK_XTENSA_BRANCH(bbc, ((x >> (c.reg(d.c) & 31)) & 1) == 0)
  TOVASK_XTENSA_BRANCH(bbs, ((x >> (c.reg(d.c) & 31)) & 1) != 0)
#undef TOVASK_XTENSA_BRANCH

  // Zero-overhead loops: LOOPNEZ and LOOPGTZ skip the body when the count says so.
  [[gnu::always_inline]] static inline Flow start_loop(Core& c, const Decoded& d, std::uint32_t pc,
                                                       std::uint32_t next, bool skip) {
    // LCOUNT is one less than the count because the body runs once before the first decrement. A
    // count of 3 sets LCOUNT to 2, and the run loop's end check goes 2→1 and 1→0, then falls
    // through, so the body runs 3 times.
    c._lcount = c.reg(d.b) - 1;
    c._lbeg = next;
    c._lend = pc + 4 + imm(d);
    return skip ? take(c, c._lend) : Flow::sequential;
  }
  TOVASK_XTENSA_HANDLER(loop) { return start_loop(c, d, pc, next, false); }
  // LOOPNEZ skips the body when the count is 0 and LOOPGTZ when it is 0 or negative. A plain LOOP
  // with a count of 0 does not skip, and LCOUNT wraps to 0xFFFFFFFF.
  TOVASK_XTENSA_HANDLER(loopnez) { return start_loop(c, d, pc, next, c.reg(d.b) == 0); }
  TOVASK_XTENSA_HANDLER(loopgtz) { return start_loop(c, d, pc, next, sig(c.reg(d.b)) <= 0); }

#undef TOVASK_XTENSA_HANDLER
};

}  // namespace tovask::xtensa
