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

// The instruction table, one row per instruction:
//   X(identifier, mnemonic, option, handler, mask, match, operands)
// - the encoding: a word w is the instruction when (w & mask) == match (16-bit words for the
//   narrow instructions, op0 8..13); the rows' encodings never overlap, and what matches no
//   row is illegal. The first three rows are the decoder's own markers and match nothing.
// - operands: the format that says where the registers and immediates sit (decoder.cpp, one
//   function per format);
// - handler: the executor's function (sim/xtensa/instructions.h); instructions that behave
//   alike share one, and every encoding the core does not execute has `illegal`.
#define TOVASK_XTENSA_OPS(X) \
  X(undecoded, "", none, illegal, 0, 1, none) \
  X(intercept, "", none, illegal, 0, 1, none) \
  X(illegal, "", none, illegal, 0, 1, none) \
  X(ill, "ill", base, illegal, 0xFFFFFF, 0x000000, none) \
  X(ret, "ret", base, ret, 0xFFF0FF, 0x000080, none) \
  X(retw, "retw", windowed, retw, 0xFFF0FF, 0x000090, none) \
  X(jx, "jx", base, jx, 0xFFF0FF, 0x0000A0, s) \
  X(callx0, "callx0", base, callx0, 0xFFF0FF, 0x0000C0, callx) \
  X(callx4, "callx4", windowed, callxn, 0xFFF0FF, 0x0000D0, callx) \
  X(callx8, "callx8", windowed, callxn, 0xFFF0FF, 0x0000E0, callx) \
  X(callx12, "callx12", windowed, callxn, 0xFFF0FF, 0x0000F0, callx) \
  X(movsp, "movsp", windowed, movsp, 0xFFF00F, 0x001000, ts) \
  X(isync, "isync", base, nop, 0xFFFFFF, 0x002000, none) \
  X(rsync, "rsync", base, nop, 0xFFFFFF, 0x002010, none) \
  X(esync, "esync", base, nop, 0xFFFFFF, 0x002020, none) \
  X(dsync, "dsync", base, nop, 0xFFFFFF, 0x002030, none) \
  X(excw, "excw", base, nop, 0xFFFFFF, 0x002080, none) \
  X(memw, "memw", base, nop, 0xFFFFFF, 0x0020C0, none) \
  X(extw, "extw", base, nop, 0xFFFFFF, 0x0020D0, none) \
  X(nop, "nop", base, nop, 0xFFFFFF, 0x0020F0, none) \
  X(rfe, "rfe", base, rfe, 0xFFFFFF, 0x003000, none) \
  X(rfde, "rfde", base, rfde, 0xFFFFFF, 0x003200, none) \
  X(rfwo, "rfwo", windowed, rfwo, 0xFFFFFF, 0x003400, none) \
  X(rfwu, "rfwu", windowed, rfwu, 0xFFFFFF, 0x003500, none) \
  X(rfi, "rfi", base, rfi, 0xFFF0FF, 0x003010, imm_s) \
  X(brk, "break", base, brk, 0xFFF00F, 0x004000, brk) \
  X(syscall, "syscall", base, syscall, 0xFFFFFF, 0x005000, none) \
  X(simcall, "simcall", base, illegal, 0xFFFFFF, 0x005100, none) \
  X(rsil, "rsil", base, rsil, 0xFFF00F, 0x006000, rsil) \
  X(waiti, "waiti", base, waiti, 0xFFF0FF, 0x007000, imm_s) \
  X(and_, "and", base, and_, 0xFF000F, 0x100000, rrr) \
  X(or_, "or", base, or_, 0xFF000F, 0x200000, rrr) \
  X(xor_, "xor", base, xor_, 0xFF000F, 0x300000, rrr) \
  X(ssr, "ssr", base, ssr, 0xFFF0FF, 0x400000, s) \
  X(ssl, "ssl", base, ssl, 0xFFF0FF, 0x401000, s) \
  X(ssa8l, "ssa8l", base, ssa8l, 0xFFF0FF, 0x402000, s) \
  X(ssa8b, "ssa8b", base, ssa8b, 0xFFF0FF, 0x403000, s) \
  X(ssai, "ssai", base, ssai, 0xFFF0EF, 0x404000, ssai) \
  X(rotw, "rotw", windowed, rotw, 0xFFFF0F, 0x408000, rotw) \
  X(nsa, "nsa", base, nsa, 0xFFF00F, 0x40E000, ts) \
  X(nsau, "nsau", base, nsau, 0xFFF00F, 0x40F000, ts) \
  X(neg, "neg", base, neg, 0xFF0F0F, 0x600000, rt) \
  X(abs, "abs", base, abs, 0xFF0F0F, 0x600100, rt) \
  X(add, "add", base, add, 0xFF000F, 0x800000, rrr) \
  X(addx2, "addx2", base, addx2, 0xFF000F, 0x900000, rrr) \
  X(addx4, "addx4", base, addx4, 0xFF000F, 0xA00000, rrr) \
  X(addx8, "addx8", base, addx8, 0xFF000F, 0xB00000, rrr) \
  X(sub, "sub", base, sub, 0xFF000F, 0xC00000, rrr) \
  X(subx2, "subx2", base, subx2, 0xFF000F, 0xD00000, rrr) \
  X(subx4, "subx4", base, subx4, 0xFF000F, 0xE00000, rrr) \
  X(subx8, "subx8", base, subx8, 0xFF000F, 0xF00000, rrr) \
  X(slli, "slli", base, slli, 0xEF000F, 0x010000, slli) \
  X(srai, "srai", base, srai, 0xEF000F, 0x210000, srai) \
  X(srli, "srli", base, srli, 0xFF000F, 0x410000, srli) \
  X(xsr, "xsr", base, xsr, 0xFF000F, 0x610000, sr) \
  X(src, "src", base, src, 0xFF000F, 0x810000, rrr) \
  X(srl, "srl", base, srl, 0xFF0F0F, 0x910000, rt) \
  X(sll, "sll", base, sll, 0xFF00FF, 0xA10000, rs) \
  X(sra, "sra", base, sra, 0xFF0F0F, 0xB10000, rt) \
  X(mul16u, "mul16u", base, mul16u, 0xFF000F, 0xC10000, rrr) \
  X(mul16s, "mul16s", base, mul16s, 0xFF000F, 0xD10000, rrr) \
  X(mull, "mull", base, mull, 0xFF000F, 0x820000, rrr) \
  X(muluh, "muluh", lx6, muluh, 0xFF000F, 0xA20000, rrr) \
  X(mulsh, "mulsh", lx6, mulsh, 0xFF000F, 0xB20000, rrr) \
  X(quou, "quou", lx6, quou, 0xFF000F, 0xC20000, rrr) \
  X(quos, "quos", lx6, quos, 0xFF000F, 0xD20000, rrr) \
  X(remu, "remu", lx6, remu, 0xFF000F, 0xE20000, rrr) \
  X(rems, "rems", lx6, rems, 0xFF000F, 0xF20000, rrr) \
  X(rsr, "rsr", base, rsr, 0xFF000F, 0x030000, sr) \
  X(wsr, "wsr", base, wsr, 0xFF000F, 0x130000, sr) \
  X(sext, "sext", lx6, sext, 0xFF000F, 0x230000, sext) \
  X(clamps, "clamps", lx6, clamps, 0xFF000F, 0x330000, sext) \
  X(min, "min", lx6, min, 0xFF000F, 0x430000, rrr) \
  X(max, "max", lx6, max, 0xFF000F, 0x530000, rrr) \
  X(minu, "minu", lx6, minu, 0xFF000F, 0x630000, rrr) \
  X(maxu, "maxu", lx6, maxu, 0xFF000F, 0x730000, rrr) \
  X(moveqz, "moveqz", base, moveqz, 0xFF000F, 0x830000, rrr) \
  X(movnez, "movnez", base, movnez, 0xFF000F, 0x930000, rrr) \
  X(movltz, "movltz", base, movltz, 0xFF000F, 0xA30000, rrr) \
  X(movgez, "movgez", base, movgez, 0xFF000F, 0xB30000, rrr) \
  X(extui, "extui", base, extui, 0x0E000F, 0x040000, extui) \
  X(l32e, "l32e", windowed, l32, 0xFF000F, 0x090000, l32e) \
  X(s32e, "s32e", windowed, s32, 0xFF000F, 0x490000, l32e) \
  X(l32r, "l32r", base, l32r, 0x00000F, 0x000001, l32r) \
  X(l8ui, "l8ui", base, l8ui, 0x00F00F, 0x000002, lsai0) \
  X(l16ui, "l16ui", base, l16ui, 0x00F00F, 0x001002, lsai1) \
  X(l32i, "l32i", base, l32, 0x00F00F, 0x002002, lsai2) \
  X(s8i, "s8i", base, s8i, 0x00F00F, 0x004002, lsai0) \
  X(s16i, "s16i", base, s16i, 0x00F00F, 0x005002, lsai1) \
  X(s32i, "s32i", base, s32, 0x00F00F, 0x006002, lsai2) \
  X(l16si, "l16si", base, l16si, 0x00F00F, 0x009002, lsai1) \
  X(movi, "movi", base, movi, 0x00F00F, 0x00A002, movi) \
  X(l32ai, "l32ai", lx6, l32, 0x00F00F, 0x00B002, lsai2) \
  X(addi, "addi", base, addi, 0x00F00F, 0x00C002, addi) \
  X(addmi, "addmi", base, addi, 0x00F00F, 0x00D002, addmi) \
  X(s32c1i, "s32c1i", lx6, s32c1i, 0x00F00F, 0x00E002, lsai2) \
  X(s32ri, "s32ri", lx6, s32, 0x00F00F, 0x00F002, lsai2) \
  X(call0, "call0", base, call0, 0x00003F, 0x000005, call) \
  X(call4, "call4", windowed, calln, 0x00003F, 0x000015, call) \
  X(call8, "call8", windowed, calln, 0x00003F, 0x000025, call) \
  X(call12, "call12", windowed, calln, 0x00003F, 0x000035, call) \
  X(j, "j", base, j, 0x00003F, 0x000006, jump) \
  X(beqz, "beqz", base, beqz, 0x0000FF, 0x000016, bz) \
  X(bnez, "bnez", base, bnez, 0x0000FF, 0x000056, bz) \
  X(bltz, "bltz", base, bltz, 0x0000FF, 0x000096, bz) \
  X(bgez, "bgez", base, bgez, 0x0000FF, 0x0000D6, bz) \
  X(beqi, "beqi", base, beqi, 0x0000FF, 0x000026, bi) \
  X(bnei, "bnei", base, bnei, 0x0000FF, 0x000066, bi) \
  X(blti, "blti", base, blti, 0x0000FF, 0x0000A6, bi) \
  X(bgei, "bgei", base, bgei, 0x0000FF, 0x0000E6, bi) \
  X(entry, "entry", windowed, entry, 0x0000FF, 0x000036, entry) \
  X(loop, "loop", lx6, loop, 0x00F0FF, 0x008076, loop) \
  X(loopnez, "loopnez", lx6, loopnez, 0x00F0FF, 0x009076, loop) \
  X(loopgtz, "loopgtz", lx6, loopgtz, 0x00F0FF, 0x00A076, loop) \
  X(bltui, "bltui", base, bltui, 0x0000FF, 0x0000B6, biu) \
  X(bgeui, "bgeui", base, bgeui, 0x0000FF, 0x0000F6, biu) \
  X(bnone, "bnone", base, bnone, 0x00F00F, 0x000007, brr) \
  X(beq, "beq", base, beq, 0x00F00F, 0x001007, brr) \
  X(blt, "blt", base, blt, 0x00F00F, 0x002007, brr) \
  X(bltu, "bltu", base, bltu, 0x00F00F, 0x003007, brr) \
  X(ball, "ball", base, ball, 0x00F00F, 0x004007, brr) \
  X(bbc, "bbc", base, bbc, 0x00F00F, 0x005007, brr) \
  X(bbci, "bbci", base, bbci, 0x00E00F, 0x006007, bbi) \
  X(bany, "bany", base, bany, 0x00F00F, 0x008007, brr) \
  X(bne, "bne", base, bne, 0x00F00F, 0x009007, brr) \
  X(bge, "bge", base, bge, 0x00F00F, 0x00A007, brr) \
  X(bgeu, "bgeu", base, bgeu, 0x00F00F, 0x00B007, brr) \
  X(bnall, "bnall", base, bnall, 0x00F00F, 0x00C007, brr) \
  X(bbs, "bbs", base, bbs, 0x00F00F, 0x00D007, brr) \
  X(bbsi, "bbsi", base, bbsi, 0x00E00F, 0x00E007, bbi) \
  X(l32i_n, "l32i.n", base, l32, 0x000F, 0x0008, narrow_ls) \
  X(s32i_n, "s32i.n", base, s32, 0x000F, 0x0009, narrow_ls) \
  X(add_n, "add.n", base, add, 0x000F, 0x000A, rrr) \
  X(addi_n, "addi.n", base, addi, 0x000F, 0x000B, addi_n) \
  X(movi_n, "movi.n", base, movi, 0x008F, 0x000C, movi_n) \
  X(beqz_n, "beqz.n", base, beqz, 0x00CF, 0x008C, bz_n) \
  X(bnez_n, "bnez.n", base, bnez, 0x00CF, 0x00CC, bz_n) \
  X(mov_n, "mov.n", base, mov_n, 0xF00F, 0x000D, ts) \
  X(ret_n, "ret.n", base, ret, 0xF0FF, 0xF00D, none) \
  X(retw_n, "retw.n", windowed, retw, 0xFFFF, 0xF01D, none) \
  X(break_n, "break.n", base, break_n, 0xF0FF, 0xF02D, imm_s) \
  X(nop_n, "nop.n", base, nop, 0xFFFF, 0xF03D, none) \
  X(ill_n, "ill.n", base, illegal, 0xFFFF, 0xF06D, none) \
  X(ritlb0, "ritlb0", none, illegal, 0xFFF00F, 0x503000, ts) \
  X(iitlb, "iitlb", none, illegal, 0xFFF0FF, 0x504000, s) \
  X(pitlb, "pitlb", none, illegal, 0xFFF00F, 0x505000, ts) \
  X(witlb, "witlb", none, illegal, 0xFFF00F, 0x506000, ts) \
  X(ritlb1, "ritlb1", none, illegal, 0xFFF00F, 0x507000, ts) \
  X(rdtlb0, "rdtlb0", none, illegal, 0xFFF00F, 0x50B000, ts) \
  X(idtlb, "idtlb", none, illegal, 0xFFF0FF, 0x50C000, s) \
  X(pdtlb, "pdtlb", none, illegal, 0xFFF00F, 0x50D000, ts) \
  X(wdtlb, "wdtlb", none, illegal, 0xFFF00F, 0x50E000, ts) \
  X(rdtlb1, "rdtlb1", none, illegal, 0xFFF00F, 0x50F000, ts) \
  X(rer, "rer", none, illegal, 0xFFF00F, 0x406000, ts) \
  X(wer, "wer", none, illegal, 0xFFF00F, 0x407000, ts) \
  X(rfdo, "rfdo", none, illegal, 0xFFF0FF, 0xF1E000, imm_s) \
  X(rfdd, "rfdd", none, illegal, 0xFFF0FF, 0xF1E010, none)

enum class Op : std::uint8_t {
#define TOVASK_XTENSA_OP_ENUM(id, name, option, handler, mask, match, operands) id,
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
