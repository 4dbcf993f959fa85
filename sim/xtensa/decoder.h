#pragma once
// The one decode table of the emulated Xtensa core: raw instruction bytes to a compact
// record. The executor caches these records per address; the disassembler prints them.

#include <cstdint>

namespace tovask::xtensa {

struct CoreConfig;

// Which configuration option an instruction belongs to.
enum class Option : std::uint8_t {
  base,      // every core here (lx106 and ESP32)
  windowed,  // windowed registers and CALL4/8/12 (ESP32)
  lx6,       // LX6 options of the ESP32: loops, MIN/MAX, SEXT, CLAMPS, DIV32, MUL32_HIGH, S32C1I
  none,      // known encoding this emulator does not execute (IllegalInstruction); the
             // disassembler still names it (region-protection TLB instructions, RER/WER, RFDO/RFDD)
};

// X(identifier, mnemonic, option)
#define TOVASK_XTENSA_OPS(X)                                                         \
  X(undecoded, "", none)                                                             \
  X(intercept, "", none)                                                             \
  X(illegal, "", none)                                                               \
  X(ill, "ill", base) X(ret, "ret", base) X(retw, "retw", windowed)                  \
  X(jx, "jx", base) X(callx0, "callx0", base) X(callx4, "callx4", windowed)          \
  X(callx8, "callx8", windowed) X(callx12, "callx12", windowed)                      \
  X(movsp, "movsp", windowed) X(isync, "isync", base) X(rsync, "rsync", base)        \
  X(esync, "esync", base) X(dsync, "dsync", base) X(excw, "excw", base)              \
  X(memw, "memw", base) X(extw, "extw", base) X(nop, "nop", base)                    \
  X(rfe, "rfe", base) X(rfde, "rfde", base) X(rfwo, "rfwo", windowed)                \
  X(rfwu, "rfwu", windowed) X(rfi, "rfi", base) X(brk, "break", base)                \
  X(syscall, "syscall", base) X(simcall, "simcall", base) X(rsil, "rsil", base)      \
  X(waiti, "waiti", base) X(and_, "and", base) X(or_, "or", base)                    \
  X(xor_, "xor", base) X(ssr, "ssr", base) X(ssl, "ssl", base)                       \
  X(ssa8l, "ssa8l", base) X(ssa8b, "ssa8b", base) X(ssai, "ssai", base)              \
  X(rotw, "rotw", windowed) X(nsa, "nsa", base) X(nsau, "nsau", base)                \
  X(neg, "neg", base) X(abs, "abs", base) X(add, "add", base)                        \
  X(addx2, "addx2", base) X(addx4, "addx4", base) X(addx8, "addx8", base)            \
  X(sub, "sub", base) X(subx2, "subx2", base) X(subx4, "subx4", base)                \
  X(subx8, "subx8", base) X(slli, "slli", base) X(srai, "srai", base)                \
  X(srli, "srli", base) X(xsr, "xsr", base) X(src, "src", base) X(srl, "srl", base)  \
  X(sll, "sll", base) X(sra, "sra", base) X(mul16u, "mul16u", base)                  \
  X(mul16s, "mul16s", base) X(mull, "mull", base) X(muluh, "muluh", lx6)             \
  X(mulsh, "mulsh", lx6) X(quou, "quou", lx6) X(quos, "quos", lx6)                   \
  X(remu, "remu", lx6) X(rems, "rems", lx6) X(rsr, "rsr", base) X(wsr, "wsr", base)  \
  X(sext, "sext", lx6) X(clamps, "clamps", lx6) X(min, "min", lx6)                   \
  X(max, "max", lx6) X(minu, "minu", lx6) X(maxu, "maxu", lx6)                       \
  X(moveqz, "moveqz", base) X(movnez, "movnez", base) X(movltz, "movltz", base)      \
  X(movgez, "movgez", base) X(extui, "extui", base) X(l32e, "l32e", windowed)        \
  X(s32e, "s32e", windowed) X(l32r, "l32r", base) X(l8ui, "l8ui", base)              \
  X(l16ui, "l16ui", base) X(l32i, "l32i", base) X(s8i, "s8i", base)                  \
  X(s16i, "s16i", base) X(s32i, "s32i", base) X(l16si, "l16si", base)                \
  X(movi, "movi", base) X(l32ai, "l32ai", lx6) X(addi, "addi", base)                 \
  X(addmi, "addmi", base) X(s32c1i, "s32c1i", lx6) X(s32ri, "s32ri", lx6)            \
  X(call0, "call0", base) X(call4, "call4", windowed) X(call8, "call8", windowed)    \
  X(call12, "call12", windowed) X(j, "j", base) X(beqz, "beqz", base)                \
  X(bnez, "bnez", base) X(bltz, "bltz", base) X(bgez, "bgez", base)                  \
  X(beqi, "beqi", base) X(bnei, "bnei", base) X(blti, "blti", base)                  \
  X(bgei, "bgei", base) X(entry, "entry", windowed) X(loop, "loop", lx6)             \
  X(loopnez, "loopnez", lx6) X(loopgtz, "loopgtz", lx6) X(bltui, "bltui", base)      \
  X(bgeui, "bgeui", base) X(bnone, "bnone", base) X(beq, "beq", base)                \
  X(blt, "blt", base) X(bltu, "bltu", base) X(ball, "ball", base) X(bbc, "bbc", base) \
  X(bbci, "bbci", base) X(bany, "bany", base) X(bne, "bne", base) X(bge, "bge", base) \
  X(bgeu, "bgeu", base) X(bnall, "bnall", base) X(bbs, "bbs", base)                  \
  X(bbsi, "bbsi", base) X(l32i_n, "l32i.n", base) X(s32i_n, "s32i.n", base)          \
  X(add_n, "add.n", base) X(addi_n, "addi.n", base) X(movi_n, "movi.n", base)        \
  X(beqz_n, "beqz.n", base) X(bnez_n, "bnez.n", base) X(mov_n, "mov.n", base)        \
  X(ret_n, "ret.n", base) X(retw_n, "retw.n", windowed) X(break_n, "break.n", base)  \
  X(nop_n, "nop.n", base) X(ill_n, "ill.n", base)                                   \
  X(ritlb0, "ritlb0", none) X(iitlb, "iitlb", none) X(pitlb, "pitlb", none)          \
  X(witlb, "witlb", none) X(ritlb1, "ritlb1", none) X(rdtlb0, "rdtlb0", none)        \
  X(idtlb, "idtlb", none) X(pdtlb, "pdtlb", none) X(wdtlb, "wdtlb", none)            \
  X(rdtlb1, "rdtlb1", none) X(rer, "rer", none) X(wer, "wer", none)   \
  X(rfdo, "rfdo", none) X(rfdd, "rfdd", none)

enum class Op : std::uint8_t {
#define TOVASK_XTENSA_OP_ENUM(id, name, option) id,
  TOVASK_XTENSA_OPS(TOVASK_XTENSA_OP_ENUM)
#undef TOVASK_XTENSA_OP_ENUM
};

// One decoded instruction. Register fields are normalised: `a` is the register written (or
// the data register of a store), `b` the first source / base, `c` the second source.
// `imm` is the instruction's immediate, already sign- or zero-extended and scaled (branch and
// jump offsets are relative to PC + 4; CALLn offsets are word offsets times 4, relative to
// (PC & ~3) + 4; L32R offsets are relative to (PC + 3) & ~3). `imm2` carries a second
// immediate (BEQI/BLTUI constant, EXTUI width, BBCI bit, BREAK second operand).
struct Decoded {
  Op op = Op::undecoded;
  std::uint8_t length = 0;  // 2 or 3 bytes; 0 when the first byte starts no instruction
  std::uint8_t a = 0, b = 0, c = 0;
  std::uint8_t group = 0;   // highest register group (register number / 4) the instruction names
  std::uint16_t unused = 0;
  std::int32_t imm = 0;
  std::uint32_t imm2 = 0;
};

// Length of the instruction whose first byte is `first`: 3, 2, or 0 (reserved op0 14/15).
unsigned instruction_length(std::uint8_t first);

// Decodes the instruction at `bytes`. With fewer than the needed bytes available the result
// has op illegal and the length that would have been needed.
Decoded decode(const std::uint8_t* bytes, unsigned available);

const char* op_mnemonic(Op op);
Option op_option(Op op);
// Whether the configuration has the instruction (RSR/WSR/XSR also need the register).
bool op_available(const CoreConfig& config, Op op);

}  // namespace tovask::xtensa
