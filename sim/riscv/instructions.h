#pragma once
// One handler per instruction, named by the instruction table (TOVASK_RISCV_OPS in
// decoder.h); instructions that behave alike share one, and every compressed form runs the
// handler of the instruction it expands to. Included by executor.cpp only: the run loop's
// dispatch is generated from the table and inlines these.
//
// A handler gets the decoded record, the instruction's address and the address of the next
// one. It returns `sequential` to go on at `next`, or `redirected` when it has set the PC
// itself: a taken branch or jump (2 more cycles, through take()), a trap, or a wait.

#include <climits>
#include <cstdint>

#include "sim/riscv/core.h"
#include "sim/riscv/csr.h"
#include "sim/riscv/decoder.h"

namespace tovask::riscv {

struct Core::Instructions {
  enum class Flow : std::uint8_t { sequential, redirected };

#define TOVASK_RISCV_HANDLER(name)                                                        \
  [[gnu::always_inline]] static inline Flow name([[maybe_unused]] Core& c,                \
                                                 [[maybe_unused]] const Decoded& d,       \
                                                 [[maybe_unused]] std::uint32_t pc,       \
                                                 [[maybe_unused]] std::uint32_t next)

  [[gnu::always_inline]] static inline Flow take(Core& c, std::uint32_t target) {
    c._pc = target;
    c._cycles += 2;
    return Flow::redirected;
  }
  [[gnu::always_inline]] static inline Flow branch_if(Core& c, const Decoded& d, std::uint32_t pc, bool taken) {
    return taken ? take(c, pc + imm(d)) : Flow::sequential;
  }
  [[gnu::always_inline]] static inline std::uint32_t imm(const Decoded& d) { return static_cast<std::uint32_t>(d.imm); }
  [[gnu::always_inline]] static inline std::int32_t sig(std::uint32_t v) { return static_cast<std::int32_t>(v); }
  [[gnu::always_inline]] static inline Flow load_into(Core& c, const Decoded& d, unsigned size, bool sign) {
    std::uint32_t v = 0;
    if (!c.load(c._x[d.rs1] + imm(d), size, v)) return Flow::redirected;
    if (sign) {
      const unsigned shift = 32 - 8 * size;
      v = static_cast<std::uint32_t>(sig(v << shift) >> shift);
    }
    c._x[d.rd] = v;
    ++c._cycles;
    return Flow::sequential;
  }
  [[gnu::always_inline]] static inline Flow store_from(Core& c, const Decoded& d, unsigned size) {
    return c.store(c._x[d.rs1] + imm(d), size, c._x[d.rs2]) ? Flow::sequential : Flow::redirected;
  }
  static Flow trap(Core& c, std::uint32_t cause, std::uint32_t pc, std::uint32_t tval) {
    c.trap(cause, pc, tval);
    return Flow::redirected;
  }

  // Encodings no row matches, reserved compressed forms, and CSR accesses the core refuses.
  TOVASK_RISCV_HANDLER(illegal) { return trap(c, CAUSE_ILLEGAL_INSTRUCTION, pc, d.bits); }
  // A 32-bit instruction whose second half lies where no code is.
  TOVASK_RISCV_HANDLER(fetch_fault) { return trap(c, CAUSE_FETCH_ACCESS, pc, pc + 2); }
  // FENCE orders memory for other harts and devices; a sequential interpreter has nothing to do.
  TOVASK_RISCV_HANDLER(nop) { return Flow::sequential; }
  // Code written through stores is seen from here on.
  TOVASK_RISCV_HANDLER(fence_i) {
    c.drop_all_decodes();
    return Flow::sequential;
  }

  // Upper immediates, jumps, branches. JALR reads rs1 before writing rd (they may be one).
  TOVASK_RISCV_HANDLER(lui) {
    c._x[d.rd] = imm(d);
    return Flow::sequential;
  }
  TOVASK_RISCV_HANDLER(auipc) {
    c._x[d.rd] = pc + imm(d);
    return Flow::sequential;
  }
  TOVASK_RISCV_HANDLER(jal) {
    c._x[d.rd] = next;
    return take(c, pc + imm(d));
  }
  TOVASK_RISCV_HANDLER(jalr) {
    const std::uint32_t target = (c._x[d.rs1] + imm(d)) & ~1u;
    c._x[d.rd] = next;
    return take(c, target);
  }
#define TOVASK_RISCV_BRANCH(name, test)                \
  TOVASK_RISCV_HANDLER(name) {                         \
    const std::uint32_t x = c._x[d.rs1];               \
    const std::uint32_t y = c._x[d.rs2];               \
    return branch_if(c, d, pc, (test));                \
  }
  TOVASK_RISCV_BRANCH(beq, x == y)
  TOVASK_RISCV_BRANCH(bne, x != y)
  TOVASK_RISCV_BRANCH(blt, sig(x) < sig(y))
  TOVASK_RISCV_BRANCH(bge, sig(x) >= sig(y))
  TOVASK_RISCV_BRANCH(bltu, x < y)
  TOVASK_RISCV_BRANCH(bgeu, x >= y)
#undef TOVASK_RISCV_BRANCH

  // Loads and stores.
  TOVASK_RISCV_HANDLER(lb) { return load_into(c, d, 1, true); }
  TOVASK_RISCV_HANDLER(lh) { return load_into(c, d, 2, true); }
  TOVASK_RISCV_HANDLER(lw) { return load_into(c, d, 4, false); }
  TOVASK_RISCV_HANDLER(lbu) { return load_into(c, d, 1, false); }
  TOVASK_RISCV_HANDLER(lhu) { return load_into(c, d, 2, false); }
  TOVASK_RISCV_HANDLER(sb) { return store_from(c, d, 1); }
  TOVASK_RISCV_HANDLER(sh) { return store_from(c, d, 2); }
  TOVASK_RISCV_HANDLER(sw) { return store_from(c, d, 4); }

  // Register-immediate: rd = rs1 op imm.
#define TOVASK_RISCV_ALU_IMM(name, expr)       \
  TOVASK_RISCV_HANDLER(name) {                 \
    const std::uint32_t x = c._x[d.rs1];       \
    const std::uint32_t k = imm(d);            \
    c._x[d.rd] = (expr);                       \
    return Flow::sequential;                   \
  }
  TOVASK_RISCV_ALU_IMM(addi, x + k)
  TOVASK_RISCV_ALU_IMM(slti, sig(x) < sig(k) ? 1u : 0u)
  TOVASK_RISCV_ALU_IMM(sltiu, x < k ? 1u : 0u)
  TOVASK_RISCV_ALU_IMM(xori, x ^ k)
  TOVASK_RISCV_ALU_IMM(ori, x | k)
  TOVASK_RISCV_ALU_IMM(andi, x & k)
  TOVASK_RISCV_ALU_IMM(slli, x << k)
  TOVASK_RISCV_ALU_IMM(srli, x >> k)
  TOVASK_RISCV_ALU_IMM(srai, static_cast<std::uint32_t>(sig(x) >> k))
#undef TOVASK_RISCV_ALU_IMM

  // Register-register: rd = rs1 op rs2; shifts use the low five bits of rs2.
#define TOVASK_RISCV_ALU(name, expr)           \
  TOVASK_RISCV_HANDLER(name) {                 \
    const std::uint32_t x = c._x[d.rs1];       \
    const std::uint32_t y = c._x[d.rs2];       \
    c._x[d.rd] = (expr);                       \
    return Flow::sequential;                   \
  }
  TOVASK_RISCV_ALU(add, x + y)
  TOVASK_RISCV_ALU(sub, x - y)
  TOVASK_RISCV_ALU(sll, x << (y & 31))
  TOVASK_RISCV_ALU(slt, sig(x) < sig(y) ? 1u : 0u)
  TOVASK_RISCV_ALU(sltu, x < y ? 1u : 0u)
  TOVASK_RISCV_ALU(xor_, x ^ y)
  TOVASK_RISCV_ALU(srl, x >> (y & 31))
  TOVASK_RISCV_ALU(sra, static_cast<std::uint32_t>(sig(x) >> (y & 31)))
  TOVASK_RISCV_ALU(or_, x | y)
  TOVASK_RISCV_ALU(and_, x & y)
  // M: the high words of the 64-bit products with both, one or no operand signed.
  TOVASK_RISCV_ALU(mul, x * y)
  TOVASK_RISCV_ALU(mulh, static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::int64_t{sig(x)} * sig(y)) >> 32))
  TOVASK_RISCV_ALU(mulhsu,
                   static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::int64_t{sig(x)} * std::int64_t{y}) >> 32))
  TOVASK_RISCV_ALU(mulhu, static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) * y) >> 32))
  // Division never traps: by zero the quotient is all ones and the remainder the dividend;
  // INT_MIN / -1 overflows to INT_MIN with remainder 0.
  TOVASK_RISCV_ALU(div, y == 0                                  ? 0xFFFFFFFFu
                        : (sig(x) == INT32_MIN && sig(y) == -1) ? x
                                                                : static_cast<std::uint32_t>(sig(x) / sig(y)))
  TOVASK_RISCV_ALU(divu, y == 0 ? 0xFFFFFFFFu : x / y)
  TOVASK_RISCV_ALU(rem, y == 0                                  ? x
                        : (sig(x) == INT32_MIN && sig(y) == -1) ? 0u
                                                                : static_cast<std::uint32_t>(sig(x) % sig(y)))
  TOVASK_RISCV_ALU(remu, y == 0 ? x : x % y)
#undef TOVASK_RISCV_ALU

  // System.
  TOVASK_RISCV_HANDLER(ecall) { return trap(c, CAUSE_ECALL_FROM_M, pc, 0); }
  TOVASK_RISCV_HANDLER(ebreak) { return trap(c, CAUSE_BREAKPOINT, pc, 0); }
  TOVASK_RISCV_HANDLER(mret) {
    c.mret();
    c._cycles += 2;
    return Flow::redirected;
  }
  TOVASK_RISCV_HANDLER(wfi) {
    c._pc = next;
    c._stop_pending = true;
    c._stop_reason = Stop::wfi;
    c.request_event();
    return Flow::redirected;
  }

  // Zicsr: read the old value, write the new one (CSRRS/CSRRC with rs1 = x0 and the
  // immediate forms with 0 do not write, so read-only CSRs can be read with them).
  [[gnu::always_inline]] static inline Flow csr_access(Core& c, const Decoded& d, std::uint32_t pc,
                                                       CsrWrite how, std::uint32_t operand) {
    const unsigned number = static_cast<unsigned>(d.imm);
    const bool writes = how == CsrWrite::replace || d.rs1 != 0;
    std::uint32_t old = 0;
    if (!c.read_csr(number, old) || (writes && csr_read_only(number))) {
      return trap(c, CAUSE_ILLEGAL_INSTRUCTION, pc, d.bits);
    }
    if (writes) {
      const std::uint32_t value = how == CsrWrite::replace ? operand
                                  : how == CsrWrite::set   ? old | operand
                                                           : old & ~operand;
      c.write_csr(number, value);
      // The value written is what the next instruction reads: this one's count is not added.
      if (number == csr::MCYCLE || number == csr::MCYCLEH) --c._mcycle_adjust;
      if (number == csr::MINSTRET || number == csr::MINSTRETH) --c._minstret_adjust;
    }
    c._x[d.rd] = old;
    return Flow::sequential;
  }
  TOVASK_RISCV_HANDLER(csrrw) { return csr_access(c, d, pc, CsrWrite::replace, c._x[d.rs1]); }
  TOVASK_RISCV_HANDLER(csrrs) { return csr_access(c, d, pc, CsrWrite::set, c._x[d.rs1]); }
  TOVASK_RISCV_HANDLER(csrrc) { return csr_access(c, d, pc, CsrWrite::clear, c._x[d.rs1]); }
  TOVASK_RISCV_HANDLER(csrrwi) { return csr_access(c, d, pc, CsrWrite::replace, d.rs1); }
  TOVASK_RISCV_HANDLER(csrrsi) { return csr_access(c, d, pc, CsrWrite::set, d.rs1); }
  TOVASK_RISCV_HANDLER(csrrci) { return csr_access(c, d, pc, CsrWrite::clear, d.rs1); }

#undef TOVASK_RISCV_HANDLER
};

}  // namespace tovask::riscv
