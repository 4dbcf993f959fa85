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

Decoded decode_rst0(const Fields& f) {
  const int r = static_cast<int>(f.r), s = static_cast<int>(f.s), t = static_cast<int>(f.t);
  switch (f.op2) {
    case 0:  // ST0
      switch (f.r) {
        case 0:  // SNM0
          if (f.t == 0 && f.s == 0) return make(Op::ill, 3);
          if (f.t == 8) return make(Op::ret, 3, 0);  // the s field is ignored
          if (f.t == 9) return make(Op::retw, 3, 0);
          if (f.t == 0xA) return make(Op::jx, 3, -1, s);
          if (f.t == 0xC) return make(Op::callx0, 3, 0, s);
          if (f.t == 0xD) return make(Op::callx4, 3, 4, s);
          if (f.t == 0xE) return make(Op::callx8, 3, 8, s);
          if (f.t == 0xF) return make(Op::callx12, 3, 12, s);
          return illegal(3);
        case 1: return make(Op::movsp, 3, t, s);
        case 2:
          if (f.s != 0) return illegal(3);
          switch (f.t) {
            case 0: return make(Op::isync, 3);
            case 1: return make(Op::rsync, 3);
            case 2: return make(Op::esync, 3);
            case 3: return make(Op::dsync, 3);
            case 8: return make(Op::excw, 3);
            case 0xC: return make(Op::memw, 3);
            case 0xD: return make(Op::extw, 3);
            case 0xF: return make(Op::nop, 3);
            default: return illegal(3);
          }
        case 3:
          if (f.t == 0) {
            if (f.s == 0) return make(Op::rfe, 3);
            if (f.s == 2) return make(Op::rfde, 3);
            if (f.s == 4) return make(Op::rfwo, 3);
            if (f.s == 5) return make(Op::rfwu, 3);
            return illegal(3);
          }
          if (f.t == 1) return make(Op::rfi, 3, -1, -1, -1, s);
          return illegal(3);
        case 4: return make(Op::brk, 3, -1, -1, -1, s, f.t);
        case 5:
          if (f.t != 0) return illegal(3);
          if (f.s == 0) return make(Op::syscall, 3);
          if (f.s == 1) return make(Op::simcall, 3);
          return illegal(3);
        case 6: return make(Op::rsil, 3, t, -1, -1, s);
        case 7: return f.t == 0 ? make(Op::waiti, 3, -1, -1, -1, s) : illegal(3);
        default: return illegal(3);
      }
    case 1: return make(Op::and_, 3, r, s, t);
    case 2: return make(Op::or_, 3, r, s, t);
    case 3: return make(Op::xor_, 3, r, s, t);
    case 4:  // ST1
      switch (f.r) {
        case 0: return f.t == 0 ? make(Op::ssr, 3, -1, s) : illegal(3);
        case 1: return f.t == 0 ? make(Op::ssl, 3, -1, s) : illegal(3);
        case 2: return f.t == 0 ? make(Op::ssa8l, 3, -1, s) : illegal(3);
        case 3: return f.t == 0 ? make(Op::ssa8b, 3, -1, s) : illegal(3);
        case 4:
          return (f.t & 0xE) == 0 ? make(Op::ssai, 3, -1, -1, -1, static_cast<std::int32_t>(f.s | ((f.t & 1) << 4)))
                                  : illegal(3);
        case 6: return make(Op::rer, 3, t, s);
        case 7: return make(Op::wer, 3, t, s);
        case 8: return f.s == 0 ? make(Op::rotw, 3, -1, -1, -1, sign_extend(f.t, 4)) : illegal(3);
        case 0xE: return make(Op::nsa, 3, t, s);
        case 0xF: return make(Op::nsau, 3, t, s);
        default: return illegal(3);
      }
    case 5:  // region protection (TLB) instructions
      switch (f.r) {
        case 3: return make(Op::ritlb0, 3, t, s);
        case 4: return f.t == 0 ? make(Op::iitlb, 3, -1, s) : illegal(3);
        case 5: return make(Op::pitlb, 3, t, s);
        case 6: return make(Op::witlb, 3, t, s);
        case 7: return make(Op::ritlb1, 3, t, s);
        case 0xB: return make(Op::rdtlb0, 3, t, s);
        case 0xC: return f.t == 0 ? make(Op::idtlb, 3, -1, s) : illegal(3);
        case 0xD: return make(Op::pdtlb, 3, t, s);
        case 0xE: return make(Op::wdtlb, 3, t, s);
        case 0xF: return make(Op::rdtlb1, 3, t, s);
        default: return illegal(3);
      }
    case 6:
      if (f.s == 0) return make(Op::neg, 3, r, -1, t);
      if (f.s == 1) return make(Op::abs, 3, r, -1, t);
      return illegal(3);
    case 8: return make(Op::add, 3, r, s, t);
    case 9: return make(Op::addx2, 3, r, s, t);
    case 0xA: return make(Op::addx4, 3, r, s, t);
    case 0xB: return make(Op::addx8, 3, r, s, t);
    case 0xC: return make(Op::sub, 3, r, s, t);
    case 0xD: return make(Op::subx2, 3, r, s, t);
    case 0xE: return make(Op::subx4, 3, r, s, t);
    case 0xF: return make(Op::subx8, 3, r, s, t);
    default: return illegal(3);
  }
}

Decoded decode_rst1(const Fields& f) {
  const int r = static_cast<int>(f.r), s = static_cast<int>(f.s), t = static_cast<int>(f.t);
  switch (f.op2) {
    case 0:
    case 1: {
      const unsigned field = ((f.op2 & 1) << 4) | f.t;
      return make(Op::slli, 3, r, s, -1, static_cast<std::int32_t>(32 - field));
    }
    case 2:
    case 3: return make(Op::srai, 3, r, -1, t, static_cast<std::int32_t>(((f.op2 & 1) << 4) | f.s));
    case 4: return make(Op::srli, 3, r, -1, t, s);
    case 6: return make(Op::xsr, 3, t, -1, -1, static_cast<std::int32_t>((f.r << 4) | f.s));
    case 8: return make(Op::src, 3, r, s, t);
    case 9: return f.s == 0 ? make(Op::srl, 3, r, -1, t) : illegal(3);
    case 0xA: return f.t == 0 ? make(Op::sll, 3, r, s) : illegal(3);
    case 0xB: return f.s == 0 ? make(Op::sra, 3, r, -1, t) : illegal(3);
    case 0xC: return make(Op::mul16u, 3, r, s, t);
    case 0xD: return make(Op::mul16s, 3, r, s, t);
    case 0xF:  // debug option returns
      if (f.r == 0xE && f.t == 0) return make(Op::rfdo, 3, -1, -1, -1, s);
      if (f.r == 0xE && f.t == 1) return make(Op::rfdd, 3);
      return illegal(3);
    default: return illegal(3);
  }
}

Decoded decode_rst2(const Fields& f) {
  const int r = static_cast<int>(f.r), s = static_cast<int>(f.s), t = static_cast<int>(f.t);
  switch (f.op2) {
    case 8: return make(Op::mull, 3, r, s, t);
    case 0xA: return make(Op::muluh, 3, r, s, t);
    case 0xB: return make(Op::mulsh, 3, r, s, t);
    case 0xC: return make(Op::quou, 3, r, s, t);
    case 0xD: return make(Op::quos, 3, r, s, t);
    case 0xE: return make(Op::remu, 3, r, s, t);
    case 0xF: return make(Op::rems, 3, r, s, t);
    default: return illegal(3);
  }
}

Decoded decode_rst3(const Fields& f) {
  const int r = static_cast<int>(f.r), s = static_cast<int>(f.s), t = static_cast<int>(f.t);
  const auto sr = static_cast<std::int32_t>((f.r << 4) | f.s);
  switch (f.op2) {
    case 0: return make(Op::rsr, 3, t, -1, -1, sr);
    case 1: return make(Op::wsr, 3, t, -1, -1, sr);
    case 2: return make(Op::sext, 3, r, s, -1, t + 7);
    case 3: return make(Op::clamps, 3, r, s, -1, t + 7);
    case 4: return make(Op::min, 3, r, s, t);
    case 5: return make(Op::max, 3, r, s, t);
    case 6: return make(Op::minu, 3, r, s, t);
    case 7: return make(Op::maxu, 3, r, s, t);
    case 8: return make(Op::moveqz, 3, r, s, t);
    case 9: return make(Op::movnez, 3, r, s, t);
    case 0xA: return make(Op::movltz, 3, r, s, t);
    case 0xB: return make(Op::movgez, 3, r, s, t);
    default: return illegal(3);
  }
}

Decoded decode_qrst(const Fields& f) {
  const int r = static_cast<int>(f.r), s = static_cast<int>(f.s), t = static_cast<int>(f.t);
  switch (f.op1) {
    case 0: return decode_rst0(f);
    case 1: return decode_rst1(f);
    case 2: return decode_rst2(f);
    case 3: return decode_rst3(f);
    case 4:
    case 5: {
      const unsigned sa = ((f.op1 & 1) << 4) | f.s;
      return make(Op::extui, 3, r, -1, t, static_cast<std::int32_t>(sa), f.op2 + 1);
    }
    case 9: {
      const std::int32_t offset = static_cast<std::int32_t>(f.r << 2) - 64;
      if (f.op2 == 0) return make(Op::l32e, 3, t, s, -1, offset);
      if (f.op2 == 4) return make(Op::s32e, 3, t, s, -1, offset);
      return illegal(3);
    }
    default: return illegal(3);
  }
}

Decoded decode_lsai(const Fields& f) {
  const int s = static_cast<int>(f.s), t = static_cast<int>(f.t);
  const std::uint32_t imm8 = f.w >> 16;
  const auto u = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
  switch (f.r) {
    case 0: return make(Op::l8ui, 3, t, s, -1, u(imm8));
    case 1: return make(Op::l16ui, 3, t, s, -1, u(imm8 << 1));
    case 2: return make(Op::l32i, 3, t, s, -1, u(imm8 << 2));
    case 4: return make(Op::s8i, 3, t, s, -1, u(imm8));
    case 5: return make(Op::s16i, 3, t, s, -1, u(imm8 << 1));
    case 6: return make(Op::s32i, 3, t, s, -1, u(imm8 << 2));
    case 9: return make(Op::l16si, 3, t, s, -1, u(imm8 << 1));
    case 0xA: return make(Op::movi, 3, t, -1, -1, sign_extend((f.s << 8) | imm8, 12));
    case 0xB: return make(Op::l32ai, 3, t, s, -1, u(imm8 << 2));
    case 0xC: return make(Op::addi, 3, t, s, -1, sign_extend(imm8, 8));
    case 0xD: return make(Op::addmi, 3, t, s, -1, sign_extend(imm8, 8) * 256);
    case 0xE: return make(Op::s32c1i, 3, t, s, -1, u(imm8 << 2));
    case 0xF: return make(Op::s32ri, 3, t, s, -1, u(imm8 << 2));
    default: return illegal(3);
  }
}

Decoded decode_si(const Fields& f) {
  const int s = static_cast<int>(f.s);
  const std::int32_t imm8 = sign_extend(f.w >> 16, 8);
  const std::int32_t imm12 = sign_extend(f.w >> 12, 12);
  switch (f.n) {
    case 0: return make(Op::j, 3, -1, -1, -1, sign_extend(f.w >> 6, 18));
    case 1: {
      static constexpr Op kOps[] = {Op::beqz, Op::bnez, Op::bltz, Op::bgez};
      return make(kOps[f.m], 3, -1, s, -1, imm12);
    }
    case 2: {
      static constexpr Op kOps[] = {Op::beqi, Op::bnei, Op::blti, Op::bgei};
      return make(kOps[f.m], 3, -1, s, -1, imm8, static_cast<std::uint32_t>(kB4Const[f.r]));
    }
    default:
      switch (f.m) {
        case 0: return make(Op::entry, 3, -1, s, -1, static_cast<std::int32_t>((f.w >> 12) << 3));
        case 1: {
          const auto offset = static_cast<std::int32_t>(f.w >> 16);
          if (f.r == 8) return make(Op::loop, 3, -1, s, -1, offset);
          if (f.r == 9) return make(Op::loopnez, 3, -1, s, -1, offset);
          if (f.r == 0xA) return make(Op::loopgtz, 3, -1, s, -1, offset);
          return illegal(3);
        }
        case 2: return make(Op::bltui, 3, -1, s, -1, imm8, kB4ConstU[f.r]);
        default: return make(Op::bgeui, 3, -1, s, -1, imm8, kB4ConstU[f.r]);
      }
  }
}

Decoded decode_b(const Fields& f) {
  const int s = static_cast<int>(f.s), t = static_cast<int>(f.t);
  const std::int32_t imm8 = sign_extend(f.w >> 16, 8);
  switch (f.r) {
    case 0: return make(Op::bnone, 3, -1, s, t, imm8);
    case 1: return make(Op::beq, 3, -1, s, t, imm8);
    case 2: return make(Op::blt, 3, -1, s, t, imm8);
    case 3: return make(Op::bltu, 3, -1, s, t, imm8);
    case 4: return make(Op::ball, 3, -1, s, t, imm8);
    case 5: return make(Op::bbc, 3, -1, s, t, imm8);
    case 6:
    case 7: return make(Op::bbci, 3, -1, s, -1, imm8, ((f.r & 1) << 4) | f.t);
    case 8: return make(Op::bany, 3, -1, s, t, imm8);
    case 9: return make(Op::bne, 3, -1, s, t, imm8);
    case 0xA: return make(Op::bge, 3, -1, s, t, imm8);
    case 0xB: return make(Op::bgeu, 3, -1, s, t, imm8);
    case 0xC: return make(Op::bnall, 3, -1, s, t, imm8);
    case 0xD: return make(Op::bbs, 3, -1, s, t, imm8);
    default: return make(Op::bbsi, 3, -1, s, -1, imm8, ((f.r & 1) << 4) | f.t);
  }
}

Decoded decode_narrow(const Fields& f) {
  const int r = static_cast<int>(f.r), s = static_cast<int>(f.s), t = static_cast<int>(f.t);
  switch (f.op0) {
    case 8: return make(Op::l32i_n, 2, t, s, -1, r << 2);
    case 9: return make(Op::s32i_n, 2, t, s, -1, r << 2);
    case 0xA: return make(Op::add_n, 2, r, s, t);
    case 0xB: return make(Op::addi_n, 2, r, s, -1, f.t == 0 ? -1 : t);
    case 0xC: {
      if ((f.t & 8) == 0) {
        const unsigned imm7 = ((f.t & 7) << 4) | f.r;
        return make(Op::movi_n, 2, s, -1, -1, imm7 >= 96 ? static_cast<std::int32_t>(imm7) - 128 : static_cast<std::int32_t>(imm7));
      }
      const auto imm6 = static_cast<std::int32_t>(((f.t & 3) << 4) | f.r);
      return make((f.t & 4) ? Op::bnez_n : Op::beqz_n, 2, -1, s, -1, imm6);
    }
    default:  // 0xD
      if (f.r == 0) return make(Op::mov_n, 2, t, s);
      if (f.r != 0xF) return illegal(2);
      switch (f.t) {
        case 0: return make(Op::ret_n, 2, 0);  // the s field is ignored
        case 1: return f.s == 0 ? make(Op::retw_n, 2, 0) : illegal(2);
        case 2: return make(Op::break_n, 2, -1, -1, -1, s);
        case 3: return f.s == 0 ? make(Op::nop_n, 2) : illegal(2);
        case 6: return f.s == 0 ? make(Op::ill_n, 2) : illegal(2);
        default: return illegal(2);
      }
  }
}

struct OpInfo {
  const char* mnemonic;
  Option option;
};

constexpr OpInfo kOpInfo[] = {
#define TOVASK_XTENSA_OP_INFO(id, name, option, handler) {name, Option::option},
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
  switch (f.op0) {
    case 0: return decode_qrst(f);
    case 1: return make(Op::l32r, 3, static_cast<int>(f.t), -1, -1,
                        static_cast<std::int32_t>((0xFFFF0000u | (w >> 8)) << 2));
    case 2: return decode_lsai(f);
    case 5: {
      const std::int32_t offset = sign_extend(w >> 6, 18) * 4;
      static constexpr Op kOps[] = {Op::call0, Op::call4, Op::call8, Op::call12};
      return make(kOps[f.n], 3, static_cast<int>(f.n * 4), -1, -1, offset);
    }
    case 6: return decode_si(f);
    case 7: return decode_b(f);
    case 3:
    case 4: return illegal(3);  // floating point and MAC16: not modelled
    default: return decode_narrow(f);
  }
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
