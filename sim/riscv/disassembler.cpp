// The disassembler is the instruction table read the other way: the row gives the mnemonic,
// its format column the printer of the operands (one function per format, beside the
// decoder's one function per format).
#include "sim/riscv/disassembler.h"

#include <cstdio>

#include "sim/riscv/csr.h"
#include "sim/riscv/decoder.h"

namespace tovask::riscv {
namespace {

// Indexed by register number. register_name masks with 31, so kDiscard (32), the rd the decoder
// stores for x0, prints as "zero", as objdump shows x0.
constexpr const char* kRegisterNames[] = {
    "zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1", "a0",  "a1",  "a2", "a3", "a4", "a5",
    "a6",   "a7", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6",
};

std::string reg(std::uint8_t r) { return register_name(r); }

// Every pattern passed here expands to at most 16 characters (".word\t0x" plus 8 hex digits), so
// the 24-byte buffer holds any result with its terminator.
std::string format(const char* pattern, std::uint32_t v) {
  char text[24];
  std::snprintf(text, sizeof text, pattern, v);
  return text;
}

std::string dec(std::int32_t v) { return std::to_string(v); }
std::string hex(std::uint32_t v) { return format("0x%x", v); }
// The sum wraps modulo 2^32 and prints without a 0x prefix: pc 0x100 with imm -8 gives "f8".
std::string target(const Decoded& d, std::uint32_t pc) { return format("%x", pc + static_cast<std::uint32_t>(d.imm)); }
// Example: imm -4 with base 2 gives "-4(sp)".
std::string offset(const Decoded& d, std::uint8_t base) { return dec(d.imm) + "(" + reg(base) + ")"; }
// LUI and C.LUI show the 20-bit field as it is encoded.
std::string upper(const Decoded& d) { return hex((static_cast<std::uint32_t>(d.imm) >> 12) & 0xFFFFF); }
std::string csr_text(const Decoded& d) {
  const unsigned number = static_cast<unsigned>(d.imm);
  const char* name = csr_name(number);
  return name != nullptr ? name : hex(number);
}
// Bits 3..0 of a 4-bit FENCE set mean i, o, r, w; 8u >> i walks them from bit 3 down, so 0b0011
// gives "rw" and an empty set prints "0".
std::string fence_set(unsigned bits) {
  std::string text;
  for (unsigned i = 0; i < 4; ++i) {
    if (bits & (8u >> i)) text += "iorw"[i];
  }
  return text.empty() ? "0" : text;
}

using Printer = std::string (*)(const Decoded& d, std::uint32_t pc);

std::string print_none(const Decoded&, std::uint32_t) { return ""; }
std::string print_r(const Decoded& d, std::uint32_t) { return reg(d.rd) + "," + reg(d.rs1) + "," + reg(d.rs2); }
std::string print_i(const Decoded& d, std::uint32_t) { return reg(d.rd) + "," + reg(d.rs1) + "," + dec(d.imm); }
std::string print_i_offset(const Decoded& d, std::uint32_t) { return reg(d.rd) + "," + offset(d, d.rs1); }
std::string print_shift(const Decoded& d, std::uint32_t) {
  return reg(d.rd) + "," + reg(d.rs1) + "," + hex(static_cast<std::uint32_t>(d.imm));
}
std::string print_s(const Decoded& d, std::uint32_t) { return reg(d.rs2) + "," + offset(d, d.rs1); }
std::string print_b(const Decoded& d, std::uint32_t pc) { return reg(d.rs1) + "," + reg(d.rs2) + "," + target(d, pc); }
std::string print_u(const Decoded& d, std::uint32_t) { return reg(d.rd) + "," + upper(d); }
std::string print_j(const Decoded& d, std::uint32_t pc) { return reg(d.rd) + "," + target(d, pc); }
std::string print_csr(const Decoded& d, std::uint32_t) { return reg(d.rd) + "," + csr_text(d) + "," + reg(d.rs1); }
// The decoder leaves the 5-bit immediate in rs1, so it prints as a number, not a register name.
std::string print_csr_imm(const Decoded& d, std::uint32_t) {
  return reg(d.rd) + "," + csr_text(d) + "," + dec(d.rs1);
}
// imm is pred << 4 | succ; 0x33 prints "rw,rw".
std::string print_fence(const Decoded& d, std::uint32_t) {
  const auto bits = static_cast<unsigned>(d.imm);
  return fence_set(bits >> 4) + "," + fence_set(bits & 15);
}
std::string print_ciw(const Decoded& d, std::uint32_t) { return reg(d.rd) + ",sp," + dec(d.imm); }
std::string print_cl(const Decoded& d, std::uint32_t) { return reg(d.rd) + "," + offset(d, d.rs1); }
std::string print_cs(const Decoded& d, std::uint32_t) { return reg(d.rs2) + "," + offset(d, d.rs1); }
// c.addi names its register as the source too (x0 for c.nop, whose rd is discarded).
std::string print_ci_addi(const Decoded& d, std::uint32_t) { return reg(d.rs1) + "," + dec(d.imm); }
std::string print_ci_li(const Decoded& d, std::uint32_t) { return reg(d.rd) + "," + dec(d.imm); }
std::string print_ci_addi16sp(const Decoded& d, std::uint32_t) { return "sp," + dec(d.imm); }
std::string print_ci_lui(const Decoded& d, std::uint32_t) { return reg(d.rd) + "," + upper(d); }
std::string print_cb_shift(const Decoded& d, std::uint32_t) {
  return reg(d.rd) + "," + hex(static_cast<std::uint32_t>(d.imm));
}
std::string print_cb_andi(const Decoded& d, std::uint32_t) { return reg(d.rd) + "," + dec(d.imm); }
// rs1 is the same register as rd for these forms, so only rd and rs2 are shown.
std::string print_ca(const Decoded& d, std::uint32_t) { return reg(d.rd) + "," + reg(d.rs2); }
std::string print_cj(const Decoded& d, std::uint32_t pc) { return target(d, pc); }
// The link register ra is implied by c.jal and not printed.
std::string print_cj_link(const Decoded& d, std::uint32_t pc) { return target(d, pc); }
std::string print_cb_branch(const Decoded& d, std::uint32_t pc) { return reg(d.rs1) + "," + target(d, pc); }
std::string print_ci_shift(const Decoded& d, std::uint32_t) {
  return reg(d.rs1) + "," + hex(static_cast<std::uint32_t>(d.imm));
}
// The base is always sp, which the decoder also puts in rs1.
std::string print_ci_lwsp(const Decoded& d, std::uint32_t) { return reg(d.rd) + "," + offset(d, 2); }
std::string print_css(const Decoded& d, std::uint32_t) { return reg(d.rs2) + "," + offset(d, 2); }
std::string print_cr_jump(const Decoded& d, std::uint32_t) { return reg(d.rs1); }
std::string print_cr_jump_link(const Decoded& d, std::uint32_t) { return reg(d.rs1); }
std::string print_cr_mv(const Decoded& d, std::uint32_t) { return reg(d.rd) + "," + reg(d.rs2); }
// rs1 carries the register field as encoded, whereas rd would read kDiscard when that field is 0.
std::string print_cr_add(const Decoded& d, std::uint32_t) { return reg(d.rs1) + "," + reg(d.rs2); }

// Indexed by Op. Both this array and the enum expand from TOVASK_RISCV_OPS, so entry i is the
// printer for row i's format, and the marker rows get print_none.
constexpr Printer kPrinters[] = {
#define TOVASK_RISCV_OP_PRINTER(id, name, handler, mask, match, format) print_##format,
    TOVASK_RISCV_OPS(TOVASK_RISCV_OP_PRINTER)
#undef TOVASK_RISCV_OP_PRINTER
};

}  // namespace

const char* register_name(unsigned r) { return kRegisterNames[r & 31]; }

// The checks run in order: no bytes gives length 0; one byte prints as .byte; a 32-bit encoding
// with only 2 or 3 bytes available prints its first halfword as .short with length 2; an illegal
// or reserved encoding prints its raw bits at the decoded length.
Disassembly disassemble(const std::uint8_t* bytes, unsigned available, std::uint32_t pc) {
  if (available == 0) return {0, ""};
  if (available < 2) return {1, format(".byte\t0x%02x", bytes[0])};
  const Decoded d = decode(bytes, available);
  if (available < d.length) return {2, format(".short\t0x%04x", static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8)))};
  if (d.op == Op::illegal) {
    return {d.length, d.length == 4 ? format(".word\t0x%08x", d.bits) : format(".short\t0x%04x", d.bits)};
  }
  const std::string operands = kPrinters[static_cast<unsigned>(d.op)](d, pc);
  const std::string mnemonic = op_mnemonic(d.op);
  // Instructions whose format prints nothing, such as ecall or c.ebreak, appear as the bare
  // mnemonic with no trailing tab.
  return {d.length, operands.empty() ? mnemonic : mnemonic + "\t" + operands};
}

}  // namespace tovask::riscv
