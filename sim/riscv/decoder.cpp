#include "sim/riscv/decoder.h"

#include <array>
#include <cstddef>

namespace tovask::riscv {
namespace {

constexpr std::int32_t sign_extend(std::uint32_t value, unsigned bits) {
  const std::uint32_t m = 1u << (bits - 1);
  value &= (1u << bits) - 1;
  return static_cast<std::int32_t>((value ^ m) - m);
}

constexpr std::uint32_t bits_of(std::uint32_t w, unsigned high, unsigned low) {
  return (w >> low) & ((1u << (high - low + 1)) - 1);
}

std::uint8_t dest(std::uint32_t reg) { return reg == 0 ? kDiscard : static_cast<std::uint8_t>(reg); }
std::uint8_t reg8(std::uint32_t reg) { return static_cast<std::uint8_t>(reg); }

Decoded make(Op op, std::uint8_t rd, std::uint8_t rs1, std::uint8_t rs2, std::int32_t imm) {
  Decoded d;
  d.op = op;
  d.rd = rd;
  d.rs1 = rs1;
  d.rs2 = rs2;
  d.imm = imm;
  return d;
}

Decoded reserved() { return make(Op::illegal, kDiscard, 0, 0, 0); }

// 32-bit fields.
std::uint8_t rd_of(std::uint32_t w) { return dest(bits_of(w, 11, 7)); }
std::uint8_t rs1_of(std::uint32_t w) { return reg8(bits_of(w, 19, 15)); }
std::uint8_t rs2_of(std::uint32_t w) { return reg8(bits_of(w, 24, 20)); }
std::int32_t imm_i(std::uint32_t w) { return sign_extend(w >> 20, 12); }
std::int32_t imm_s(std::uint32_t w) { return sign_extend((bits_of(w, 31, 25) << 5) | bits_of(w, 11, 7), 12); }
std::int32_t imm_b(std::uint32_t w) {
  return sign_extend((bits_of(w, 31, 31) << 12) | (bits_of(w, 7, 7) << 11) | (bits_of(w, 30, 25) << 5) |
                         (bits_of(w, 11, 8) << 1),
                     13);
}
std::int32_t imm_j(std::uint32_t w) {
  return sign_extend((bits_of(w, 31, 31) << 20) | (bits_of(w, 19, 12) << 12) | (bits_of(w, 20, 20) << 11) |
                         (bits_of(w, 30, 21) << 1),
                     21);
}

// Compressed fields: rd'/rs1' in bits 9:7, rs2' in 4:2 (x8..x15); full registers in 11:7, 6:2.
std::uint8_t creg_hi(std::uint32_t w) { return reg8(8 + bits_of(w, 9, 7)); }
std::uint8_t creg_lo(std::uint32_t w) { return reg8(8 + bits_of(w, 4, 2)); }
std::uint32_t cfull_rd(std::uint32_t w) { return bits_of(w, 11, 7); }
std::uint32_t cfull_rs2(std::uint32_t w) { return bits_of(w, 6, 2); }
// The 6-bit immediate of CI/CB forms: bit 12 and bits 6:2.
std::uint32_t ci_imm6(std::uint32_t w) { return (bits_of(w, 12, 12) << 5) | bits_of(w, 6, 2); }
std::int32_t cb_offset(std::uint32_t w) {
  return sign_extend((bits_of(w, 12, 12) << 8) | (bits_of(w, 6, 5) << 6) | (bits_of(w, 2, 2) << 5) |
                         (bits_of(w, 11, 10) << 3) | (bits_of(w, 4, 3) << 1),
                     9);
}
std::int32_t cj_offset(std::uint32_t w) {
  return sign_extend((bits_of(w, 12, 12) << 11) | (bits_of(w, 8, 8) << 10) | (bits_of(w, 10, 9) << 8) |
                         (bits_of(w, 6, 6) << 7) | (bits_of(w, 7, 7) << 6) | (bits_of(w, 2, 2) << 5) |
                         (bits_of(w, 11, 11) << 4) | (bits_of(w, 5, 3) << 1),
                     12);
}
// c.lw / c.sw: offset[5:3] in 12:10, offset[2] in 6, offset[6] in 5.
std::int32_t cl_offset(std::uint32_t w) {
  return static_cast<std::int32_t>((bits_of(w, 5, 5) << 6) | (bits_of(w, 12, 10) << 3) | (bits_of(w, 6, 6) << 2));
}

// The operand formats (the format column of the table), one function per format.
using Format = Decoded (*)(Op op, std::uint32_t w);

Decoded fields_none(Op op, std::uint32_t) { return make(op, kDiscard, 0, 0, 0); }
Decoded fields_r(Op op, std::uint32_t w) { return make(op, rd_of(w), rs1_of(w), rs2_of(w), 0); }
Decoded fields_i(Op op, std::uint32_t w) { return make(op, rd_of(w), rs1_of(w), 0, imm_i(w)); }
// Loads and JALR: the same fields, printed as offset(base).
Decoded fields_i_offset(Op op, std::uint32_t w) { return fields_i(op, w); }
Decoded fields_shift(Op op, std::uint32_t w) {
  return make(op, rd_of(w), rs1_of(w), 0, static_cast<std::int32_t>(bits_of(w, 24, 20)));
}
Decoded fields_s(Op op, std::uint32_t w) { return make(op, kDiscard, rs1_of(w), rs2_of(w), imm_s(w)); }
Decoded fields_b(Op op, std::uint32_t w) { return make(op, kDiscard, rs1_of(w), rs2_of(w), imm_b(w)); }
Decoded fields_u(Op op, std::uint32_t w) {
  return make(op, rd_of(w), 0, 0, static_cast<std::int32_t>(w & 0xFFFFF000u));
}
Decoded fields_j(Op op, std::uint32_t w) { return make(op, rd_of(w), 0, 0, imm_j(w)); }
Decoded fields_csr(Op op, std::uint32_t w) {
  return make(op, rd_of(w), rs1_of(w), 0, static_cast<std::int32_t>(w >> 20));
}
// The 5-bit immediate stays in rs1 (it is no register).
Decoded fields_csr_imm(Op op, std::uint32_t w) { return fields_csr(op, w); }
Decoded fields_fence(Op op, std::uint32_t w) {
  return make(op, kDiscard, 0, 0, static_cast<std::int32_t>(bits_of(w, 27, 20)));
}

// c.addi4spn rd', sp, nzuimm: addi rd', x2, nzuimm (0 is reserved).
Decoded fields_ciw(Op op, std::uint32_t w) {
  const std::uint32_t imm = (bits_of(w, 10, 7) << 6) | (bits_of(w, 12, 11) << 4) | (bits_of(w, 5, 5) << 3) |
                            (bits_of(w, 6, 6) << 2);
  if (imm == 0) return reserved();
  return make(op, creg_lo(w), 2, 0, static_cast<std::int32_t>(imm));
}
Decoded fields_cl(Op op, std::uint32_t w) { return make(op, creg_lo(w), creg_hi(w), 0, cl_offset(w)); }
Decoded fields_cs(Op op, std::uint32_t w) { return make(op, kDiscard, creg_hi(w), creg_lo(w), cl_offset(w)); }
// c.addi rd, imm: addi rd, rd, imm (rd = x0 is c.nop).
Decoded fields_ci_addi(Op op, std::uint32_t w) {
  return make(op, dest(cfull_rd(w)), reg8(cfull_rd(w)), 0, sign_extend(ci_imm6(w), 6));
}
// c.li rd, imm: addi rd, x0, imm.
Decoded fields_ci_li(Op op, std::uint32_t w) { return make(op, dest(cfull_rd(w)), 0, 0, sign_extend(ci_imm6(w), 6)); }
// c.addi16sp: addi sp, sp, nzimm (multiples of 16; 0 is reserved).
Decoded fields_ci_addi16sp(Op op, std::uint32_t w) {
  const std::uint32_t imm = (bits_of(w, 12, 12) << 9) | (bits_of(w, 4, 3) << 7) | (bits_of(w, 5, 5) << 6) |
                            (bits_of(w, 2, 2) << 5) | (bits_of(w, 6, 6) << 4);
  if (imm == 0) return reserved();
  return make(op, 2, 2, 0, sign_extend(imm, 10));
}
// c.lui rd, nzimm: lui rd, nzimm (0 is reserved; rd = x2 is c.addi16sp, matched first).
Decoded fields_ci_lui(Op op, std::uint32_t w) {
  if (ci_imm6(w) == 0) return reserved();
  return make(op, dest(cfull_rd(w)), 0, 0, sign_extend(ci_imm6(w), 6) * 4096);
}
// c.srli/c.srai rd', shamt: shamt[5] = 1 is reserved on RV32.
Decoded fields_cb_shift(Op op, std::uint32_t w) {
  if (bits_of(w, 12, 12) != 0) return reserved();
  return make(op, creg_hi(w), creg_hi(w), 0, static_cast<std::int32_t>(bits_of(w, 6, 2)));
}
Decoded fields_cb_andi(Op op, std::uint32_t w) {
  return make(op, creg_hi(w), creg_hi(w), 0, sign_extend(ci_imm6(w), 6));
}
Decoded fields_ca(Op op, std::uint32_t w) { return make(op, creg_hi(w), creg_hi(w), creg_lo(w), 0); }
Decoded fields_cj(Op op, std::uint32_t w) { return make(op, kDiscard, 0, 0, cj_offset(w)); }
Decoded fields_cj_link(Op op, std::uint32_t w) { return make(op, 1, 0, 0, cj_offset(w)); }
// c.beqz/c.bnez rs1', offset: beq/bne rs1', x0, offset.
Decoded fields_cb_branch(Op op, std::uint32_t w) { return make(op, kDiscard, creg_hi(w), 0, cb_offset(w)); }
Decoded fields_ci_shift(Op op, std::uint32_t w) {
  if (bits_of(w, 12, 12) != 0) return reserved();
  return make(op, dest(cfull_rd(w)), reg8(cfull_rd(w)), 0, static_cast<std::int32_t>(bits_of(w, 6, 2)));
}
// c.lwsp rd, offset(sp): rd = x0 is reserved.
Decoded fields_ci_lwsp(Op op, std::uint32_t w) {
  if (cfull_rd(w) == 0) return reserved();
  const std::uint32_t imm = (bits_of(w, 3, 2) << 6) | (bits_of(w, 12, 12) << 5) | (bits_of(w, 6, 4) << 2);
  return make(op, dest(cfull_rd(w)), 2, 0, static_cast<std::int32_t>(imm));
}
Decoded fields_css(Op op, std::uint32_t w) {
  const std::uint32_t imm = (bits_of(w, 8, 7) << 6) | (bits_of(w, 12, 9) << 2);
  return make(op, kDiscard, 2, reg8(cfull_rs2(w)), static_cast<std::int32_t>(imm));
}
// c.jr rs1: jalr x0, 0(rs1); rs1 = x0 is reserved.
Decoded fields_cr_jump(Op op, std::uint32_t w) {
  if (cfull_rd(w) == 0) return reserved();
  return make(op, kDiscard, reg8(cfull_rd(w)), 0, 0);
}
// c.jalr rs1: jalr ra, 0(rs1) (rs1 = x0 is c.ebreak, matched first).
Decoded fields_cr_jump_link(Op op, std::uint32_t w) { return make(op, 1, reg8(cfull_rd(w)), 0, 0); }
// c.mv rd, rs2: add rd, x0, rs2.
Decoded fields_cr_mv(Op op, std::uint32_t w) { return make(op, dest(cfull_rd(w)), 0, reg8(cfull_rs2(w)), 0); }
// c.add rd, rs2: add rd, rd, rs2.
Decoded fields_cr_add(Op op, std::uint32_t w) {
  return make(op, dest(cfull_rd(w)), reg8(cfull_rd(w)), reg8(cfull_rs2(w)), 0);
}

struct Encoding {
  std::uint32_t mask, match;
  Op op;
  Format fields;
};

constexpr Encoding kEncodings[] = {
#define TOVASK_RISCV_OP_ENCODING(id, name, handler, mask, match, format) {mask, match, Op::id, fields_##format},
    TOVASK_RISCV_OPS(TOVASK_RISCV_OP_ENCODING)
#undef TOVASK_RISCV_OP_ENCODING
};

// Rows are looked up by the bits every row of a kind fixes: the major opcode (bits 6:0) of a
// 32-bit instruction, quadrant and funct3 (bits 1:0, 15:13) of a compressed one.
constexpr unsigned kWideKeys = 128, kKeys = kWideKeys + 32;
unsigned key_of(std::uint32_t w) {
  if ((w & 3) == 3) return w & 0x7F;
  return kWideKeys + (((w & 3) << 3) | bits_of(w, 15, 13));
}

struct EncodingIndex {
  std::array<std::array<std::uint8_t, 24>, kKeys> rows{};  // OP (0x33) has the most: 18
  std::array<std::uint8_t, kKeys> count{};
  EncodingIndex() {
    for (std::size_t i = 0; i < std::size(kEncodings); ++i) {
      const Encoding& e = kEncodings[i];
      if ((e.match & ~e.mask) != 0) continue;  // the decoder's markers
      const unsigned key = key_of(e.match);
      rows[key][count[key]++] = static_cast<std::uint8_t>(i);
    }
  }
};

constexpr const char* kMnemonics[] = {
#define TOVASK_RISCV_OP_NAME(id, name, handler, mask, match, format) name,
    TOVASK_RISCV_OPS(TOVASK_RISCV_OP_NAME)
#undef TOVASK_RISCV_OP_NAME
};

}  // namespace

Decoded decode(const std::uint8_t* bytes, unsigned available) {
  Decoded d;
  d.op = Op::illegal;
  if (available < 2) {
    d.length = 2;
    return d;
  }
  std::uint32_t w = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8);
  const unsigned length = instruction_length(static_cast<std::uint16_t>(w));
  d.length = static_cast<std::uint8_t>(length);
  if (available < length) return d;
  if (length == 4) w |= (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  d.bits = w;
  static const EncodingIndex index;
  const unsigned key = key_of(w);
  for (unsigned i = 0; i < index.count[key]; ++i) {
    const Encoding& e = kEncodings[index.rows[key][i]];
    if ((w & e.mask) == e.match) {
      d = e.fields(e.op, w);
      break;
    }
  }
  d.length = static_cast<std::uint8_t>(length);
  d.bits = w;
  return d;
}

const char* op_mnemonic(Op op) { return kMnemonics[static_cast<unsigned>(op)]; }

}  // namespace tovask::riscv
