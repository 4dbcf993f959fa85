#include "sim/xtensa/decoder.h"

#include <algorithm>
#include <array>

#include "sim/xtensa/core.h"

namespace tovask::xtensa {
namespace {

constexpr std::array<std::int32_t, 16> kB4Const = {-1, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 32, 64, 128, 256};
constexpr std::array<std::uint32_t, 16> kB4ConstU = {32768, 65536, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 32, 64, 128, 256};

constexpr std::int32_t sign_extend(std::uint32_t value, unsigned bits) {
  const std::uint32_t m = 1u << (bits - 1);
  value &= (bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
  return static_cast<std::int32_t>((value ^ m) - m);
}

std::uint8_t group_of(unsigned reg) { return static_cast<std::uint8_t>(reg / 4); }

struct Fields {
  std::uint32_t w;
  unsigned op0, t, s, r, op1, op2, n, m;
};

Fields split(std::uint32_t w) {
  return Fields{w,          w & 0xF,         (w >> 4) & 0xF,  (w >> 8) & 0xF, (w >> 12) & 0xF,
                (w >> 16) & 0xF, (w >> 20) & 0xF, (w >> 4) & 0x3, (w >> 6) & 0x3};
}

// Fills the register fields and the window group from the registers actually named.
Decoded make(Op op, unsigned length, int a = -1, int b = -1, int c = -1, std::int32_t imm = 0,
             std::uint32_t imm2 = 0) {
  Decoded d;
  d.op = op;
  d.length = static_cast<std::uint8_t>(length);
  unsigned high = 0;
  if (a >= 0) { d.a = static_cast<std::uint8_t>(a); high = std::max(high, static_cast<unsigned>(a)); }
  if (b >= 0) { d.b = static_cast<std::uint8_t>(b); high = std::max(high, static_cast<unsigned>(b)); }
  if (c >= 0) { d.c = static_cast<std::uint8_t>(c); high = std::max(high, static_cast<unsigned>(c)); }
  d.group = group_of(high);
  d.imm = imm;
  d.imm2 = imm2;
  return d;
}

Decoded illegal(unsigned length) { return make(Op::illegal, length); }

int reg_r(const Fields& f) { return static_cast<int>(f.r); }
int reg_s(const Fields& f) { return static_cast<int>(f.s); }
int reg_t(const Fields& f) { return static_cast<int>(f.t); }
std::int32_t imm8(const Fields& f) { return static_cast<std::int32_t>(f.w >> 16); }
std::int32_t simm8(const Fields& f) { return sign_extend(f.w >> 16, 8); }

// The operand formats: where each instruction's registers and immediates sit, one function
// per format (the operands column of the instruction table).
using OperandFormat = Decoded (*)(Op op, unsigned length, const Fields& f);

Decoded operands_none(Op op, unsigned length, const Fields&) { return make(op, length); }
// Register fields: rrr = a r, b s, c t; ts = a t, b s; rt = a r, c t; rs = a r, b s; s = b s.
Decoded operands_rrr(Op op, unsigned length, const Fields& f) { return make(op, length, reg_r(f), reg_s(f), reg_t(f)); }
Decoded operands_ts(Op op, unsigned length, const Fields& f) { return make(op, length, reg_t(f), reg_s(f)); }
Decoded operands_rt(Op op, unsigned length, const Fields& f) { return make(op, length, reg_r(f), -1, reg_t(f)); }
Decoded operands_rs(Op op, unsigned length, const Fields& f) { return make(op, length, reg_r(f), reg_s(f)); }
Decoded operands_s(Op op, unsigned length, const Fields& f) { return make(op, length, -1, reg_s(f)); }
// CALLXn: the return address goes to a(4n), n from the low bits of t.
Decoded operands_callx(Op op, unsigned length, const Fields& f) {
  return make(op, length, static_cast<int>((f.t & 3) * 4), reg_s(f));
}
Decoded operands_imm_s(Op op, unsigned length, const Fields& f) { return make(op, length, -1, -1, -1, reg_s(f)); }
Decoded operands_brk(Op op, unsigned length, const Fields& f) { return make(op, length, -1, -1, -1, reg_s(f), f.t); }
Decoded operands_rsil(Op op, unsigned length, const Fields& f) { return make(op, length, reg_t(f), -1, -1, reg_s(f)); }
Decoded operands_ssai(Op op, unsigned length, const Fields& f) {
  return make(op, length, -1, -1, -1, static_cast<std::int32_t>(f.s | ((f.t & 1) << 4)));
}
Decoded operands_rotw(Op op, unsigned length, const Fields& f) {
  return make(op, length, -1, -1, -1, sign_extend(f.t, 4));
}
// SLLI stores 32 - shift in {op2[0], t}.
Decoded operands_slli(Op op, unsigned length, const Fields& f) {
  const unsigned field = ((f.op2 & 1) << 4) | f.t;
  return make(op, length, reg_r(f), reg_s(f), -1, static_cast<std::int32_t>(32 - field));
}
Decoded operands_srai(Op op, unsigned length, const Fields& f) {
  return make(op, length, reg_r(f), -1, reg_t(f), static_cast<std::int32_t>(((f.op2 & 1) << 4) | f.s));
}
Decoded operands_srli(Op op, unsigned length, const Fields& f) {
  return make(op, length, reg_r(f), -1, reg_t(f), reg_s(f));
}
// RSR/WSR/XSR: the special register number r:s.
Decoded operands_sr(Op op, unsigned length, const Fields& f) {
  return make(op, length, reg_t(f), -1, -1, static_cast<std::int32_t>((f.r << 4) | f.s));
}
Decoded operands_sext(Op op, unsigned length, const Fields& f) {
  return make(op, length, reg_r(f), reg_s(f), -1, reg_t(f) + 7);
}
// EXTUI: shift {op1[0], s}, width op2 + 1.
Decoded operands_extui(Op op, unsigned length, const Fields& f) {
  const unsigned sa = ((f.op1 & 1) << 4) | f.s;
  return make(op, length, reg_r(f), -1, reg_t(f), static_cast<std::int32_t>(sa), f.op2 + 1);
}
// L32E/S32E: offset r * 4 - 64.
Decoded operands_l32e(Op op, unsigned length, const Fields& f) {
  return make(op, length, reg_t(f), reg_s(f), -1, static_cast<std::int32_t>(f.r << 2) - 64);
}
// L32R: a negative word offset, relative to (PC + 3) & ~3.
Decoded operands_l32r(Op op, unsigned length, const Fields& f) {
  return make(op, length, reg_t(f), -1, -1, static_cast<std::int32_t>((0xFFFF0000u | (f.w >> 8)) << 2));
}
// Loads and stores: an unsigned 8-bit offset scaled by the access size.
Decoded operands_lsai0(Op op, unsigned length, const Fields& f) {
  return make(op, length, reg_t(f), reg_s(f), -1, imm8(f));
}
Decoded operands_lsai1(Op op, unsigned length, const Fields& f) {
  return make(op, length, reg_t(f), reg_s(f), -1, imm8(f) << 1);
}
Decoded operands_lsai2(Op op, unsigned length, const Fields& f) {
  return make(op, length, reg_t(f), reg_s(f), -1, imm8(f) << 2);
}
Decoded operands_movi(Op op, unsigned length, const Fields& f) {
  return make(op, length, reg_t(f), -1, -1, sign_extend((f.s << 8) | (f.w >> 16), 12));
}
Decoded operands_addi(Op op, unsigned length, const Fields& f) {
  return make(op, length, reg_t(f), reg_s(f), -1, simm8(f));
}
Decoded operands_addmi(Op op, unsigned length, const Fields& f) {
  return make(op, length, reg_t(f), reg_s(f), -1, simm8(f) * 256);
}
// CALLn: word offset times 4 (relative to (PC & ~3) + 4); the return address goes to a(4n).
Decoded operands_call(Op op, unsigned length, const Fields& f) {
  return make(op, length, static_cast<int>(f.n * 4), -1, -1, sign_extend(f.w >> 6, 18) * 4);
}
Decoded operands_jump(Op op, unsigned length, const Fields& f) {
  return make(op, length, -1, -1, -1, sign_extend(f.w >> 6, 18));
}
Decoded operands_bz(Op op, unsigned length, const Fields& f) {
  return make(op, length, -1, reg_s(f), -1, sign_extend(f.w >> 12, 12));
}
// Branches against a constant: B4CONST (signed) or B4CONSTU, indexed by r.
Decoded operands_bi(Op op, unsigned length, const Fields& f) {
  return make(op, length, -1, reg_s(f), -1, simm8(f), static_cast<std::uint32_t>(kB4Const[f.r]));
}
Decoded operands_biu(Op op, unsigned length, const Fields& f) {
  return make(op, length, -1, reg_s(f), -1, simm8(f), kB4ConstU[f.r]);
}
// ENTRY: frame size imm12 * 8.
Decoded operands_entry(Op op, unsigned length, const Fields& f) {
  return make(op, length, -1, reg_s(f), -1, static_cast<std::int32_t>((f.w >> 12) << 3));
}
Decoded operands_loop(Op op, unsigned length, const Fields& f) { return make(op, length, -1, reg_s(f), -1, imm8(f)); }
Decoded operands_brr(Op op, unsigned length, const Fields& f) {
  return make(op, length, -1, reg_s(f), reg_t(f), simm8(f));
}
// BBCI/BBSI: bit number {r[0], t}.
Decoded operands_bbi(Op op, unsigned length, const Fields& f) {
  return make(op, length, -1, reg_s(f), -1, simm8(f), ((f.r & 1) << 4) | f.t);
}
Decoded operands_narrow_ls(Op op, unsigned length, const Fields& f) {
  return make(op, length, reg_t(f), reg_s(f), -1, reg_r(f) << 2);
}
// ADDI.N: the field 0 stands for -1.
Decoded operands_addi_n(Op op, unsigned length, const Fields& f) {
  return make(op, length, reg_r(f), reg_s(f), -1, f.t == 0 ? -1 : reg_t(f));
}
// MOVI.N: 7 bits {t[2:0], r}, values 96..127 standing for -32..-1.
Decoded operands_movi_n(Op op, unsigned length, const Fields& f) {
  const unsigned imm7 = ((f.t & 7) << 4) | f.r;
  const auto value = static_cast<std::int32_t>(imm7);
  return make(op, length, reg_s(f), -1, -1, imm7 >= 96 ? value - 128 : value);
}
// BEQZ.N/BNEZ.N: an unsigned 6-bit offset {t[1:0], r}.
Decoded operands_bz_n(Op op, unsigned length, const Fields& f) {
  return make(op, length, -1, reg_s(f), -1, static_cast<std::int32_t>(((f.t & 3) << 4) | f.r));
}

struct Encoding {
  std::uint32_t mask, match;
  Op op;
  OperandFormat operands;
};

constexpr Encoding kEncodings[] = {
#define TOVASK_XTENSA_OP_ENCODING(id, name, option, handler, mask, match, operands) \
  {mask, match, Op::id, operands_##operands},
    TOVASK_XTENSA_OPS(TOVASK_XTENSA_OP_ENCODING)
#undef TOVASK_XTENSA_OP_ENCODING
};

// The rows whose match has a given op0, so a decode looks at a few rows only.
struct EncodingIndex {
  std::array<std::array<std::uint8_t, std::size(kEncodings)>, 16> rows{};
  std::array<std::uint8_t, 16> count{};
  EncodingIndex() {
    for (std::size_t i = 0; i < std::size(kEncodings); ++i) {
      const Encoding& e = kEncodings[i];
      if ((e.match & ~e.mask) != 0) continue;  // the decoder's markers
      const unsigned op0 = e.match & 0xF;
      rows[op0][count[op0]++] = static_cast<std::uint8_t>(i);
    }
  }
};

struct OpInfo {
  const char* mnemonic;
  Option option;
};

constexpr OpInfo kOpInfo[] = {
#define TOVASK_XTENSA_OP_INFO(id, name, option, handler, mask, match, operands) {name, Option::option},
    TOVASK_XTENSA_OPS(TOVASK_XTENSA_OP_INFO)
#undef TOVASK_XTENSA_OP_INFO
};

}  // namespace

unsigned instruction_length(std::uint8_t first) {
  const unsigned op0 = first & 0xF;
  if (op0 < 8) return 3;
  if (op0 < 14) return 2;
  return 0;
}

Decoded decode(const std::uint8_t* bytes, unsigned available) {
  if (available == 0) return illegal(0);
  const unsigned length = instruction_length(bytes[0]);
  if (length == 0) return illegal(0);
  if (available < length) return illegal(length);
  std::uint32_t w = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8);
  if (length == 3) w |= static_cast<std::uint32_t>(bytes[2]) << 16;
  const Fields f = split(w);
  static const EncodingIndex index;
  for (unsigned i = 0; i < index.count[f.op0]; ++i) {
    const Encoding& e = kEncodings[index.rows[f.op0][i]];
    if ((w & e.mask) == e.match) return e.operands(e.op, length, f);
  }
  return illegal(length);  // floating point and MAC16 (op0 3 and 4) among them: not modelled
}

const char* op_mnemonic(Op op) { return kOpInfo[static_cast<unsigned>(op)].mnemonic; }

Option op_option(Op op) { return kOpInfo[static_cast<unsigned>(op)].option; }

bool op_available(const CoreConfig& config, Op op) {
  switch (op_option(op)) {
    case Option::base: return true;
    case Option::windowed: return config.windowed;
    case Option::lx6: return config.lx6_options;
    case Option::none: return false;
  }
  return false;
}

}  // namespace tovask::xtensa
