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

// The instruction table: X(identifier, mnemonic, option, handler). The handler is the
// executor's function for the instruction (sim/xtensa/instructions.h); instructions that
// behave alike share one, and every encoding the core does not execute has `illegal`.
#define TOVASK_XTENSA_OPS(X) \
  X(undecoded, "", none, illegal) \
  X(intercept, "", none, illegal) \
  X(illegal, "", none, illegal) \
  X(ill, "ill", base, illegal) \
  X(ret, "ret", base, ret) \
  X(retw, "retw", windowed, retw) \
  X(jx, "jx", base, jx) \
  X(callx0, "callx0", base, callx0) \
  X(callx4, "callx4", windowed, callxn) \
  X(callx8, "callx8", windowed, callxn) \
  X(callx12, "callx12", windowed, callxn) \
  X(movsp, "movsp", windowed, movsp) \
  X(isync, "isync", base, nop) \
  X(rsync, "rsync", base, nop) \
  X(esync, "esync", base, nop) \
  X(dsync, "dsync", base, nop) \
  X(excw, "excw", base, nop) \
  X(memw, "memw", base, nop) \
  X(extw, "extw", base, nop) \
  X(nop, "nop", base, nop) \
  X(rfe, "rfe", base, rfe) \
  X(rfde, "rfde", base, rfde) \
  X(rfwo, "rfwo", windowed, rfwo) \
  X(rfwu, "rfwu", windowed, rfwu) \
  X(rfi, "rfi", base, rfi) \
  X(brk, "break", base, brk) \
  X(syscall, "syscall", base, syscall) \
  X(simcall, "simcall", base, illegal) \
  X(rsil, "rsil", base, rsil) \
  X(waiti, "waiti", base, waiti) \
  X(and_, "and", base, and_) \
  X(or_, "or", base, or_) \
  X(xor_, "xor", base, xor_) \
  X(ssr, "ssr", base, ssr) \
  X(ssl, "ssl", base, ssl) \
  X(ssa8l, "ssa8l", base, ssa8l) \
  X(ssa8b, "ssa8b", base, ssa8b) \
  X(ssai, "ssai", base, ssai) \
  X(rotw, "rotw", windowed, rotw) \
  X(nsa, "nsa", base, nsa) \
  X(nsau, "nsau", base, nsau) \
  X(neg, "neg", base, neg) \
  X(abs, "abs", base, abs) \
  X(add, "add", base, add) \
  X(addx2, "addx2", base, addx2) \
  X(addx4, "addx4", base, addx4) \
  X(addx8, "addx8", base, addx8) \
  X(sub, "sub", base, sub) \
  X(subx2, "subx2", base, subx2) \
  X(subx4, "subx4", base, subx4) \
  X(subx8, "subx8", base, subx8) \
  X(slli, "slli", base, slli) \
  X(srai, "srai", base, srai) \
  X(srli, "srli", base, srli) \
  X(xsr, "xsr", base, xsr) \
  X(src, "src", base, src) \
  X(srl, "srl", base, srl) \
  X(sll, "sll", base, sll) \
  X(sra, "sra", base, sra) \
  X(mul16u, "mul16u", base, mul16u) \
  X(mul16s, "mul16s", base, mul16s) \
  X(mull, "mull", base, mull) \
  X(muluh, "muluh", lx6, muluh) \
  X(mulsh, "mulsh", lx6, mulsh) \
  X(quou, "quou", lx6, quou) \
  X(quos, "quos", lx6, quos) \
  X(remu, "remu", lx6, remu) \
  X(rems, "rems", lx6, rems) \
  X(rsr, "rsr", base, rsr) \
  X(wsr, "wsr", base, wsr) \
  X(sext, "sext", lx6, sext) \
  X(clamps, "clamps", lx6, clamps) \
  X(min, "min", lx6, min) \
  X(max, "max", lx6, max) \
  X(minu, "minu", lx6, minu) \
  X(maxu, "maxu", lx6, maxu) \
  X(moveqz, "moveqz", base, moveqz) \
  X(movnez, "movnez", base, movnez) \
  X(movltz, "movltz", base, movltz) \
  X(movgez, "movgez", base, movgez) \
  X(extui, "extui", base, extui) \
  X(l32e, "l32e", windowed, l32) \
  X(s32e, "s32e", windowed, s32) \
  X(l32r, "l32r", base, l32r) \
  X(l8ui, "l8ui", base, l8ui) \
  X(l16ui, "l16ui", base, l16ui) \
  X(l32i, "l32i", base, l32) \
  X(s8i, "s8i", base, s8i) \
  X(s16i, "s16i", base, s16i) \
  X(s32i, "s32i", base, s32) \
  X(l16si, "l16si", base, l16si) \
  X(movi, "movi", base, movi) \
  X(l32ai, "l32ai", lx6, l32) \
  X(addi, "addi", base, addi) \
  X(addmi, "addmi", base, addi) \
  X(s32c1i, "s32c1i", lx6, s32c1i) \
  X(s32ri, "s32ri", lx6, s32) \
  X(call0, "call0", base, call0) \
  X(call4, "call4", windowed, calln) \
  X(call8, "call8", windowed, calln) \
  X(call12, "call12", windowed, calln) \
  X(j, "j", base, j) \
  X(beqz, "beqz", base, beqz) \
  X(bnez, "bnez", base, bnez) \
  X(bltz, "bltz", base, bltz) \
  X(bgez, "bgez", base, bgez) \
  X(beqi, "beqi", base, beqi) \
  X(bnei, "bnei", base, bnei) \
  X(blti, "blti", base, blti) \
  X(bgei, "bgei", base, bgei) \
  X(entry, "entry", windowed, entry) \
  X(loop, "loop", lx6, loop) \
  X(loopnez, "loopnez", lx6, loopnez) \
  X(loopgtz, "loopgtz", lx6, loopgtz) \
  X(bltui, "bltui", base, bltui) \
  X(bgeui, "bgeui", base, bgeui) \
  X(bnone, "bnone", base, bnone) \
  X(beq, "beq", base, beq) \
  X(blt, "blt", base, blt) \
  X(bltu, "bltu", base, bltu) \
  X(ball, "ball", base, ball) \
  X(bbc, "bbc", base, bbc) \
  X(bbci, "bbci", base, bbci) \
  X(bany, "bany", base, bany) \
  X(bne, "bne", base, bne) \
  X(bge, "bge", base, bge) \
  X(bgeu, "bgeu", base, bgeu) \
  X(bnall, "bnall", base, bnall) \
  X(bbs, "bbs", base, bbs) \
  X(bbsi, "bbsi", base, bbsi) \
  X(l32i_n, "l32i.n", base, l32) \
  X(s32i_n, "s32i.n", base, s32) \
  X(add_n, "add.n", base, add) \
  X(addi_n, "addi.n", base, addi) \
  X(movi_n, "movi.n", base, movi) \
  X(beqz_n, "beqz.n", base, beqz) \
  X(bnez_n, "bnez.n", base, bnez) \
  X(mov_n, "mov.n", base, mov_n) \
  X(ret_n, "ret.n", base, ret) \
  X(retw_n, "retw.n", windowed, retw) \
  X(break_n, "break.n", base, break_n) \
  X(nop_n, "nop.n", base, nop) \
  X(ill_n, "ill.n", base, illegal) \
  X(ritlb0, "ritlb0", none, illegal) \
  X(iitlb, "iitlb", none, illegal) \
  X(pitlb, "pitlb", none, illegal) \
  X(witlb, "witlb", none, illegal) \
  X(ritlb1, "ritlb1", none, illegal) \
  X(rdtlb0, "rdtlb0", none, illegal) \
  X(idtlb, "idtlb", none, illegal) \
  X(pdtlb, "pdtlb", none, illegal) \
  X(wdtlb, "wdtlb", none, illegal) \
  X(rdtlb1, "rdtlb1", none, illegal) \
  X(rer, "rer", none, illegal) \
  X(wer, "wer", none, illegal) \
  X(rfdo, "rfdo", none, illegal) \
  X(rfdd, "rfdd", none, illegal)

enum class Op : std::uint8_t {
#define TOVASK_XTENSA_OP_ENUM(id, name, option, handler) id,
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
