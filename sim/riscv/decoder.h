#pragma once
// The one instruction table of the RISC-V core: raw instruction bits to a compact record.
// The executor caches these records per address and dispatches on them; the disassembler
// prints them from the same rows.

#include <cstdint>

namespace tovask::riscv {

// The instruction table, one row per instruction:
//   X(identifier, mnemonic, handler, mask, match, format)
// - the encoding: bits w are the instruction when (w & mask) == match. Rows whose match has
//   the low two bits 11 are 32-bit instructions, the others the 16-bit compressed forms.
//   The first four rows are the decoder's and the executor's own markers and match
//   nothing; where two rows match, the first wins (c.addi16sp before c.lui, c.jr before c.mv).
// - format: where the registers and immediates sit and how they print (decoder.cpp and
//   disassembler.cpp, one function of each per format). A compressed format expands its
//   fields into those of the 32-bit instruction it stands for.
// - handler: the executor's function (instructions.h); a compressed form names the handler
//   of the instruction it expands to.
#define TOVASK_RISCV_OPS(X)                                                   \
  X(undecoded, "", illegal, 0, 1, none)                                       \
  X(intercept, "", illegal, 0, 1, none)                                       \
  X(illegal, "", illegal, 0, 1, none)                                         \
  X(fetch_fault, "", fetch_fault, 0, 1, none)                                 \
  X(lui, "lui", lui, 0x0000007F, 0x00000037, u)                               \
  X(auipc, "auipc", auipc, 0x0000007F, 0x00000017, u)                         \
  X(jal, "jal", jal, 0x0000007F, 0x0000006F, j)                               \
  X(jalr, "jalr", jalr, 0x0000707F, 0x00000067, i_offset)                     \
  X(beq, "beq", beq, 0x0000707F, 0x00000063, b)                               \
  X(bne, "bne", bne, 0x0000707F, 0x00001063, b)                               \
  X(blt, "blt", blt, 0x0000707F, 0x00004063, b)                               \
  X(bge, "bge", bge, 0x0000707F, 0x00005063, b)                               \
  X(bltu, "bltu", bltu, 0x0000707F, 0x00006063, b)                            \
  X(bgeu, "bgeu", bgeu, 0x0000707F, 0x00007063, b)                            \
  X(lb, "lb", lb, 0x0000707F, 0x00000003, i_offset)                           \
  X(lh, "lh", lh, 0x0000707F, 0x00001003, i_offset)                           \
  X(lw, "lw", lw, 0x0000707F, 0x00002003, i_offset)                           \
  X(lbu, "lbu", lbu, 0x0000707F, 0x00004003, i_offset)                        \
  X(lhu, "lhu", lhu, 0x0000707F, 0x00005003, i_offset)                        \
  X(sb, "sb", sb, 0x0000707F, 0x00000023, s)                                  \
  X(sh, "sh", sh, 0x0000707F, 0x00001023, s)                                  \
  X(sw, "sw", sw, 0x0000707F, 0x00002023, s)                                  \
  X(addi, "addi", addi, 0x0000707F, 0x00000013, i)                            \
  X(slti, "slti", slti, 0x0000707F, 0x00002013, i)                            \
  X(sltiu, "sltiu", sltiu, 0x0000707F, 0x00003013, i)                         \
  X(xori, "xori", xori, 0x0000707F, 0x00004013, i)                            \
  X(ori, "ori", ori, 0x0000707F, 0x00006013, i)                               \
  X(andi, "andi", andi, 0x0000707F, 0x00007013, i)                            \
  X(slli, "slli", slli, 0xFE00707F, 0x00001013, shift)                        \
  X(srli, "srli", srli, 0xFE00707F, 0x00005013, shift)                        \
  X(srai, "srai", srai, 0xFE00707F, 0x40005013, shift)                        \
  X(add, "add", add, 0xFE00707F, 0x00000033, r)                               \
  X(sub, "sub", sub, 0xFE00707F, 0x40000033, r)                               \
  X(sll, "sll", sll, 0xFE00707F, 0x00001033, r)                               \
  X(slt, "slt", slt, 0xFE00707F, 0x00002033, r)                               \
  X(sltu, "sltu", sltu, 0xFE00707F, 0x00003033, r)                            \
  X(xor_, "xor", xor_, 0xFE00707F, 0x00004033, r)                             \
  X(srl, "srl", srl, 0xFE00707F, 0x00005033, r)                               \
  X(sra, "sra", sra, 0xFE00707F, 0x40005033, r)                               \
  X(or_, "or", or_, 0xFE00707F, 0x00006033, r)                                \
  X(and_, "and", and_, 0xFE00707F, 0x00007033, r)                             \
  X(mul, "mul", mul, 0xFE00707F, 0x02000033, r)                               \
  X(mulh, "mulh", mulh, 0xFE00707F, 0x02001033, r)                            \
  X(mulhsu, "mulhsu", mulhsu, 0xFE00707F, 0x02002033, r)                      \
  X(mulhu, "mulhu", mulhu, 0xFE00707F, 0x02003033, r)                         \
  X(div, "div", div, 0xFE00707F, 0x02004033, r)                               \
  X(divu, "divu", divu, 0xFE00707F, 0x02005033, r)                            \
  X(rem, "rem", rem, 0xFE00707F, 0x02006033, r)                               \
  X(remu, "remu", remu, 0xFE00707F, 0x02007033, r)                            \
  X(fence, "fence", nop, 0x0000707F, 0x0000000F, fence)                       \
  X(fence_i, "fence.i", fence_i, 0x0000707F, 0x0000100F, none)                \
  X(ecall, "ecall", ecall, 0xFFFFFFFF, 0x00000073, none)                      \
  X(ebreak, "ebreak", ebreak, 0xFFFFFFFF, 0x00100073, none)                   \
  X(mret, "mret", mret, 0xFFFFFFFF, 0x30200073, none)                         \
  X(wfi, "wfi", wfi, 0xFFFFFFFF, 0x10500073, none)                            \
  X(csrrw, "csrrw", csrrw, 0x0000707F, 0x00001073, csr)                       \
  X(csrrs, "csrrs", csrrs, 0x0000707F, 0x00002073, csr)                       \
  X(csrrc, "csrrc", csrrc, 0x0000707F, 0x00003073, csr)                       \
  X(csrrwi, "csrrwi", csrrwi, 0x0000707F, 0x00005073, csr_imm)                \
  X(csrrsi, "csrrsi", csrrsi, 0x0000707F, 0x00006073, csr_imm)                \
  X(csrrci, "csrrci", csrrci, 0x0000707F, 0x00007073, csr_imm)                \
  X(c_addi4spn, "c.addi4spn", addi, 0xE003, 0x0000, ciw)                      \
  X(c_lw, "c.lw", lw, 0xE003, 0x4000, cl)                                     \
  X(c_sw, "c.sw", sw, 0xE003, 0xC000, cs)                                     \
  X(c_addi, "c.addi", addi, 0xE003, 0x0001, ci_addi)                          \
  X(c_jal, "c.jal", jal, 0xE003, 0x2001, cj_link)                             \
  X(c_li, "c.li", addi, 0xE003, 0x4001, ci_li)                                \
  X(c_addi16sp, "c.addi16sp", addi, 0xEF83, 0x6101, ci_addi16sp)              \
  X(c_lui, "c.lui", lui, 0xE003, 0x6001, ci_lui)                              \
  X(c_srli, "c.srli", srli, 0xEC03, 0x8001, cb_shift)                         \
  X(c_srai, "c.srai", srai, 0xEC03, 0x8401, cb_shift)                         \
  X(c_andi, "c.andi", andi, 0xEC03, 0x8801, cb_andi)                          \
  X(c_sub, "c.sub", sub, 0xFC63, 0x8C01, ca)                                  \
  X(c_xor, "c.xor", xor_, 0xFC63, 0x8C21, ca)                                 \
  X(c_or, "c.or", or_, 0xFC63, 0x8C41, ca)                                    \
  X(c_and, "c.and", and_, 0xFC63, 0x8C61, ca)                                 \
  X(c_j, "c.j", jal, 0xE003, 0xA001, cj)                                      \
  X(c_beqz, "c.beqz", beq, 0xE003, 0xC001, cb_branch)                         \
  X(c_bnez, "c.bnez", bne, 0xE003, 0xE001, cb_branch)                         \
  X(c_slli, "c.slli", slli, 0xE003, 0x0002, ci_shift)                         \
  X(c_lwsp, "c.lwsp", lw, 0xE003, 0x4002, ci_lwsp)                            \
  X(c_jr, "c.jr", jalr, 0xF07F, 0x8002, cr_jump)                              \
  X(c_mv, "c.mv", add, 0xF003, 0x8002, cr_mv)                                 \
  X(c_ebreak, "c.ebreak", ebreak, 0xFFFF, 0x9002, none)                       \
  X(c_jalr, "c.jalr", jalr, 0xF07F, 0x9002, cr_jump_link)                     \
  X(c_add, "c.add", add, 0xF003, 0x9002, cr_add)                              \
  X(c_swsp, "c.swsp", sw, 0xE003, 0xC002, css)

enum class Op : std::uint8_t {
#define TOVASK_RISCV_OP_ENUM(id, name, handler, mask, match, format) id,
  TOVASK_RISCV_OPS(TOVASK_RISCV_OP_ENUM)
#undef TOVASK_RISCV_OP_ENUM
};

// The register slot an instruction with rd = x0 writes (the core keeps x0 itself at 0).
inline constexpr std::uint8_t kDiscard = 32;

// One decoded instruction, compressed forms already expanded to their 32-bit meaning.
// `rd` is the register written (kDiscard for x0), `rs1`/`rs2` the sources; `imm` is the
// immediate sign- or zero-extended and scaled as the instruction uses it (branch and jump
// offsets relative to the instruction's own address, LUI/AUIPC values already shifted; the
// CSR number for CSR instructions, whose 5-bit immediate sits in rs1; pred << 4 | succ for
// FENCE). `bits` is the raw instruction (mtval of an illegal instruction).
struct Decoded {
  Op op = Op::undecoded;
  std::uint8_t length = 0;  // 2 or 4 bytes
  std::uint8_t rd = kDiscard, rs1 = 0, rs2 = 0;
  std::uint8_t unused[3] = {};
  std::int32_t imm = 0;
  std::uint32_t bits = 0;
};

// Length of the instruction whose first halfword is `low`: 2 when its low bits are not 11.
inline unsigned instruction_length(std::uint16_t low) { return (low & 3) == 3 ? 4 : 2; }

// Decodes the instruction at `bytes`. With fewer than the needed bytes available the result
// has op illegal and the length that would have been needed; reserved encodings (c.lwsp with
// rd = x0, c.addi4spn with a zero immediate, ...) are illegal too.
Decoded decode(const std::uint8_t* bytes, unsigned available);

const char* op_mnemonic(Op op);

}  // namespace tovask::riscv
