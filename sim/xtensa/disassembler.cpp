/*
 * Turns the bytes at one address into one objdump-style line plus the number of bytes it covers.
 * disassemble sizes the instruction from its first byte, decodes it, prints excw for anything
 * illegal or absent from the configuration, and adds the special register's name for RSR, WSR and
 * XSR. operands then formats the decoded fields, turning branch, call and L32R offsets into
 * absolute targets from pc.
 */
#include "sim/xtensa/disassembler.h"

#include <cstdio>

#include "sim/xtensa/core.h"
#include "sim/xtensa/decoder.h"
#include "sim/xtensa/sr_access.h"

namespace tovask::xtensa {
namespace {

std::string reg(unsigned r) { return "a" + std::to_string(r); }

// objdump prints small immediates in decimal and the rest as unsigned hex.
std::string imm(std::int32_t v) {
  char text[16];
  // Values from -255 to 255 print in decimal; anything else prints as its unsigned bit pattern, so
  // -300 becomes 0xfffffed4.
  if (v > -256 && v < 256) {
    std::snprintf(text, sizeof text, "%d", v);
  } else {
    std::snprintf(text, sizeof text, "0x%x", static_cast<std::uint32_t>(v));
  }
  return text;
}

std::string addr(std::uint32_t a) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", a);
  return text;
}

std::string byte_directive(std::uint8_t b) {
  char text[16];
  // The zero flag pads to width 2, and the 0x prefix counts toward that width. So 5 prints as 0x5,
  // while 0, which gets no prefix, prints as 00.
  std::snprintf(text, sizeof text, ".byte %#02x", b);
  return text;
}

std::string operands(const Decoded& d, std::uint32_t pc) {
  const std::string ra = reg(d.a), rb = reg(d.b), rc = reg(d.c);
  // Targets for branches, jumps and loops. The unsigned addition wraps, so pc 0x1000 with imm -8
  // gives ffc.
  const auto rel4 = [&] { return addr(pc + 4 + static_cast<std::uint32_t>(d.imm)); };
  switch (d.op) {
    case Op::jx:
    case Op::callx0:
    case Op::callx4:
    case Op::callx8:
    case Op::callx12:
    case Op::ssr:
    case Op::ssl:
    case Op::ssa8l:
    case Op::ssa8b: return rb;
    case Op::iitlb:
    case Op::idtlb: return rb;
    case Op::ritlb0:
    case Op::ritlb1:
    case Op::pitlb:
    case Op::witlb:
    case Op::rdtlb0:
    case Op::rdtlb1:
    case Op::pdtlb:
    case Op::wdtlb:
    case Op::movsp:
    case Op::nsa:
    case Op::nsau:
    case Op::mov_n:
    case Op::sll: return ra + ", " + rb;
    case Op::neg:
    case Op::abs:
    case Op::srl:
    case Op::sra: return ra + ", " + rc;
    case Op::rfi:
    case Op::rfdo:
    case Op::waiti:
    case Op::ssai:
    case Op::rotw:
    case Op::break_n: return imm(d.imm);
    case Op::brk: return imm(d.imm) + ", " + imm(static_cast<std::int32_t>(d.imm2));
    case Op::rsil:
    case Op::movi:
    case Op::movi_n: return ra + ", " + imm(d.imm);
    case Op::slli:
    case Op::sext:
    case Op::clamps:
    case Op::l32e:
    case Op::s32e:
    case Op::l8ui:
    case Op::l16ui:
    case Op::l16si:
    case Op::l32i:
    case Op::s8i:
    case Op::s16i:
    case Op::s32i:
    case Op::l32ai:
    case Op::s32c1i:
    case Op::s32ri:
    case Op::addi:
    case Op::addmi:
    case Op::l32i_n:
    case Op::s32i_n:
    case Op::addi_n: return ra + ", " + rb + ", " + imm(d.imm);
    case Op::srai:
    case Op::srli: return ra + ", " + rc + ", " + imm(d.imm);
    case Op::extui: return ra + ", " + rc + ", " + imm(d.imm) + ", " + imm(static_cast<std::int32_t>(d.imm2));
    // pc is rounded up to a word boundary before the negative offset is added: pc 0x1001 with imm
    // -16 gives 0x1004 - 16 = ff4.
    case Op::l32r: return ra + ", " + addr(((pc + 3) & ~3u) + static_cast<std::uint32_t>(d.imm));
    case Op::call0:
    case Op::call4:
    case Op::call8:
    // Here pc is rounded down: pc 0x1002 with imm 0x100 gives 0x1000 + 4 + 0x100 = 1104.
    case Op::call12: return addr((pc & ~3u) + 4 + static_cast<std::uint32_t>(d.imm));
    case Op::j: return rel4();
    case Op::beqz:
    case Op::bnez:
    case Op::bltz:
    case Op::bgez:
    case Op::beqz_n:
    case Op::bnez_n:
    case Op::loop:
    case Op::loopnez:
    case Op::loopgtz: return rb + ", " + rel4();
    case Op::beqi:
    case Op::bnei:
    case Op::blti:
    case Op::bgei:
    case Op::bltui:
    case Op::bgeui:
    case Op::bbci:
    // imm2 holds the compared constant, or the bit number for BBCI/BBSI; imm is the branch offset.
    case Op::bbsi: return rb + ", " + imm(static_cast<std::int32_t>(d.imm2)) + ", " + rel4();
    case Op::bnone:
    case Op::beq:
    case Op::blt:
    case Op::bltu:
    case Op::ball:
    case Op::bbc:
    case Op::bany:
    case Op::bne:
    case Op::bge:
    case Op::bgeu:
    case Op::bnall:
    case Op::bbs: return rb + ", " + rc + ", " + rel4();
    case Op::entry: return rb + ", " + imm(d.imm);
    case Op::rsr:
    case Op::wsr:
    // Only the general register is printed; disassemble has already put the special register's
    // name into the mnemonic.
    case Op::xsr: return ra;
    case Op::and_:
    case Op::or_:
    case Op::xor_:
    case Op::add:
    case Op::addx2:
    case Op::addx4:
    case Op::addx8:
    case Op::sub:
    case Op::subx2:
    case Op::subx4:
    case Op::subx8:
    case Op::src:
    case Op::mul16u:
    case Op::mul16s:
    case Op::mull:
    case Op::muluh:
    case Op::mulsh:
    case Op::quou:
    case Op::quos:
    case Op::remu:
    case Op::rems:
    case Op::min:
    case Op::max:
    case Op::minu:
    case Op::maxu:
    case Op::moveqz:
    case Op::movnez:
    case Op::movltz:
    case Op::movgez:
    case Op::add_n: return ra + ", " + rb + ", " + rc;
    // Ops with no operands, such as ret or nop, get empty text, and disassemble then prints the
    // bare mnemonic.
    default: return "";
  }
}

}  // namespace

Disassembly disassemble(const CoreConfig& config, const std::uint8_t* bytes, unsigned available, std::uint32_t pc) {
  if (available == 0) return {0, ""};
  const unsigned length = instruction_length(bytes[0]);
  // A reserved op0 or a truncated instruction becomes one .byte line of length 1, so the caller
  // advances by one byte.
  if (length == 0 || available < length) return {1, byte_directive(bytes[0])};
  const Decoded d = decode(bytes, available);
  // Rows marked none skip the configuration check, so the TLB, RER/WER and RFDO/RFDD encodings
  // still print their mnemonics.
  if (d.op == Op::illegal || (op_option(d.op) != Option::none && !op_available(config, d.op))) {
    return {length, "excw"};
  }
  std::string mnemonic = op_mnemonic(d.op);
  if (d.op == Op::rsr || d.op == Op::wsr || d.op == Op::xsr) {
    const SrAccess access = d.op == Op::rsr ? SrAccess::read : d.op == Op::wsr ? SrAccess::write : SrAccess::exchange;
    const char* name = sr_name(config, static_cast<unsigned>(d.imm), access);
    // A special register number that the configuration lacks for this access prints as excw, like
    // an illegal instruction.
    if (name == nullptr) return {length, "excw"};
    mnemonic += ".";
    mnemonic += name;
  }
  const std::string ops = operands(d, pc);
  return {length, ops.empty() ? mnemonic : mnemonic + "\t" + ops};
}

}  // namespace tovask::xtensa
