// Decoder and disassembler against the encodings checked with the lx106 assembler/objdump
// and the windowed/LX6 encodings decoded on an LX6 model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/xtensa/core.h"
#include "sim/xtensa/disassembler.h"

namespace tovask::xtensa {
namespace {

// One expected decoding: the instruction word, the number of bytes it takes, the address it sits
// at, which PC-relative operands are printed from, and the exact text, with a tab between mnemonic
// and operands.
struct Vector {
  std::uint32_t word;  // as objdump prints it (most significant byte first)
  unsigned length;
  std::uint32_t pc;
  const char* text;
};

// Lays the word out in memory order, least significant byte first, as Machine::put does:
// {0x004136, 3} gives 36 41 00, and a 2-byte word drops its upper byte.
std::vector<std::uint8_t> bytes_of(const Vector& v) {
  std::vector<std::uint8_t> b;
  for (unsigned i = 0; i < v.length; ++i) b.push_back(static_cast<std::uint8_t>(v.word >> (8 * i)));
  return b;
}

// Each vector is disassembled with exactly its own length available, so a decoder that wanted more
// bytes than the encoding has would fail the length check; the word is printed in hex to find the
// failing entry.
void check(const CoreConfig& config, const std::vector<Vector>& vectors) {
  for (const Vector& v : vectors) {
    const auto b = bytes_of(v);
    const Disassembly d = disassemble(config, b.data(), v.length, v.pc);
    EXPECT_EQ(d.text, v.text) << std::hex << "word " << v.word;
    EXPECT_EQ(d.length, v.length) << std::hex << "word " << v.word;
  }
}

// Targets are printed in hex without a prefix and depend on pc. For l32r the base is (pc + 3)
// rounded down to a word, plus the signed word offset: at pc 0, 0xffff gives 0 - 4 = fffffffc, and
// at pc 0x09, 0xfffe gives 12 - 8 = 4. For call0 at 0x12, offset 4 from (0x10 + 4) gives 0x24,
// printed "24". Register 176 has no name here and prints as "rsr.176".
const std::vector<Vector> kBaseIsa = {
    {0x000000, 3, 0, "ill"}, {0x000080, 3, 0, "ret"}, {0x0005a0, 3, 0, "jx\ta5"},
    {0x0005c0, 3, 0, "callx0\ta5"}, {0x002000, 3, 0, "isync"}, {0x002010, 3, 0, "rsync"},
    {0x002020, 3, 0, "esync"}, {0x002030, 3, 0, "dsync"}, {0x002080, 3, 0, "excw"},
    {0x0020c0, 3, 0, "memw"}, {0x0020d0, 3, 0, "extw"}, {0x0020f0, 3, 0, "nop"},
    {0x003000, 3, 0, "rfe"}, {0x003200, 3, 0, "rfde"}, {0x003310, 3, 0, "rfi\t3"},
    {0x0041f0, 3, 0, "break\t1, 15"}, {0x005000, 3, 0, "syscall"}, {0x005100, 3, 0, "simcall"},
    {0x006350, 3, 0, "rsil\ta5, 3"}, {0x007500, 3, 0, "waiti\t5"}, {0x101230, 3, 0, "and\ta1, a2, a3"},
    {0x201230, 3, 0, "or\ta1, a2, a3"}, {0x201220, 3, 0, "or\ta1, a2, a2"}, {0x301230, 3, 0, "xor\ta1, a2, a3"},
    {0x400600, 3, 0, "ssr\ta6"}, {0x401600, 3, 0, "ssl\ta6"}, {0x402600, 3, 0, "ssa8l\ta6"},
    {0x403600, 3, 0, "ssa8b\ta6"}, {0x404510, 3, 0, "ssai\t21"}, {0x40e670, 3, 0, "nsa\ta7, a6"},
    {0x40f670, 3, 0, "nsau\ta7, a6"}, {0x601030, 3, 0, "neg\ta1, a3"}, {0x601130, 3, 0, "abs\ta1, a3"},
    {0x801230, 3, 0, "add\ta1, a2, a3"}, {0x901230, 3, 0, "addx2\ta1, a2, a3"},
    {0xa01230, 3, 0, "addx4\ta1, a2, a3"}, {0xb01230, 3, 0, "addx8\ta1, a2, a3"},
    {0xc01230, 3, 0, "sub\ta1, a2, a3"}, {0xd01230, 3, 0, "subx2\ta1, a2, a3"},
    {0xe01230, 3, 0, "subx4\ta1, a2, a3"}, {0xf01230, 3, 0, "subx8\ta1, a2, a3"},
    {0x1112b0, 3, 0, "slli\ta1, a2, 5"}, {0x0112c0, 3, 0, "slli\ta1, a2, 20"},
    {0x211530, 3, 0, "srai\ta1, a3, 5"}, {0x311430, 3, 0, "srai\ta1, a3, 20"},
    {0x411530, 3, 0, "srli\ta1, a3, 5"}, {0x610350, 3, 0, "xsr.sar\ta5"}, {0x811230, 3, 0, "src\ta1, a2, a3"},
    {0x911030, 3, 0, "srl\ta1, a3"}, {0xa11200, 3, 0, "sll\ta1, a2"}, {0xb11030, 3, 0, "sra\ta1, a3"},
    {0xc11230, 3, 0, "mul16u\ta1, a2, a3"}, {0xd11230, 3, 0, "mul16s\ta1, a2, a3"},
    {0x821230, 3, 0, "mull\ta1, a2, a3"}, {0x030350, 3, 0, "rsr.sar\ta5"}, {0x130350, 3, 0, "wsr.sar\ta5"},
    {0x03e650, 3, 0, "rsr.ps\ta5"}, {0x831230, 3, 0, "moveqz\ta1, a2, a3"},
    {0x931230, 3, 0, "movnez\ta1, a2, a3"}, {0xa31230, 3, 0, "movltz\ta1, a2, a3"},
    {0xb31230, 3, 0, "movgez\ta1, a2, a3"}, {0x941530, 3, 0, "extui\ta1, a3, 5, 10"},
    {0x351430, 3, 0, "extui\ta1, a3, 20, 4"}, {0xffff51, 3, 0, "l32r\ta5, fffffffc"},
    {0xff0652, 3, 0, "l8ui\ta5, a6, 255"}, {0xff1652, 3, 0, "l16ui\ta5, a6, 0x1fe"},
    {0xff2652, 3, 0, "l32i\ta5, a6, 0x3fc"}, {0x034652, 3, 0, "s8i\ta5, a6, 3"},
    {0x055652, 3, 0, "s16i\ta5, a6, 10"}, {0x646652, 3, 0, "s32i\ta5, a6, 0x190"},
    {0x059652, 3, 0, "l16si\ta5, a6, 10"}, {0x00a852, 3, 0, "movi\ta5, 0xfffff800"},
    {0xffa752, 3, 0, "movi\ta5, 0x7ff"}, {0x80c652, 3, 0, "addi\ta5, a6, -128"},
    {0x80d652, 3, 0, "addmi\ta5, a6, 0xffff8000"}, {0x7fd652, 3, 0, "addmi\ta5, a6, 0x7f00"},
    {0x000045, 3, 0, "call0\t8"}, {0x000106, 3, 0, "j\t8"}, {0xfffe06, 3, 0, "j\tfffffffc"},
    {0x004616, 3, 0, "beqz\ta6, 8"}, {0xff8656, 3, 0, "bnez\ta6, fffffffc"}, {0x004696, 3, 0, "bltz\ta6, 8"},
    {0x0046d6, 3, 0, "bgez\ta6, 8"}, {0x040626, 3, 0, "beqi\ta6, -1, 8"}, {0x049666, 3, 0, "bnei\ta6, 10, 8"},
    {0x04f6a6, 3, 0, "blti\ta6, 0x100, 8"}, {0x0476e6, 3, 0, "bgei\ta6, 7, 8"},
    {0x0406b6, 3, 0, "bltui\ta6, 0x8000, 8"}, {0x0416f6, 3, 0, "bgeui\ta6, 0x10000, 8"},
    {0x04a6f6, 3, 0, "bgeui\ta6, 12, 8"}, {0x040677, 3, 0, "bnone\ta6, a7, 8"},
    {0x041677, 3, 0, "beq\ta6, a7, 8"}, {0x042677, 3, 0, "blt\ta6, a7, 8"}, {0x043677, 3, 0, "bltu\ta6, a7, 8"},
    {0x044677, 3, 0, "ball\ta6, a7, 8"}, {0x045677, 3, 0, "bbc\ta6, a7, 8"}, {0x048677, 3, 0, "bany\ta6, a7, 8"},
    {0x049677, 3, 0, "bne\ta6, a7, 8"}, {0x04a677, 3, 0, "bge\ta6, a7, 8"}, {0x04b677, 3, 0, "bgeu\ta6, a7, 8"},
    {0x04c677, 3, 0, "bnall\ta6, a7, 8"}, {0x04d677, 3, 0, "bbs\ta6, a7, 8"}, {0x046657, 3, 0, "bbci\ta6, 5, 8"},
    {0x047657, 3, 0, "bbci\ta6, 21, 8"}, {0x04e657, 3, 0, "bbsi\ta6, 5, 8"}, {0x04f6f7, 3, 0, "bbsi\ta6, 31, 8"},
    {0xf658, 2, 0, "l32i.n\ta5, a6, 60"}, {0x1659, 2, 0, "s32i.n\ta5, a6, 4"}, {0x123a, 2, 0, "add.n\ta1, a2, a3"},
    {0x120b, 2, 0, "addi.n\ta1, a2, -1"}, {0x12fb, 2, 0, "addi.n\ta1, a2, 15"}, {0x066c, 2, 0, "movi.n\ta6, -32"},
    {0xf65c, 2, 0, "movi.n\ta6, 95"}, {0x060c, 2, 0, "movi.n\ta6, 0"}, {0x068c, 2, 0, "beqz.n\ta6, 4"},
    {0xf6bc, 2, 0, "beqz.n\ta6, 43"}, {0x06dc, 2, 0, "bnez.n\ta6, 14"}, {0x067d, 2, 0, "mov.n\ta7, a6"},
    {0xf00d, 2, 0, "ret.n"}, {0xf52d, 2, 0, "break.n\t5"}, {0xf03d, 2, 0, "nop.n"}, {0xf06d, 2, 0, "ill.n"},
    // PC-relative forms away from address 0.
    {0xfffe51, 3, 0x09, "l32r\ta5, 4"}, {0xfffd51, 3, 0x0D, "l32r\ta5, 4"}, {0x000105, 3, 0x12, "call0\t24"},
    {0x0000c5, 3, 0x16, "call0\t24"}, {0x0001c6, 3, 0x19, "j\t24"}, {0x028c, 2, 0x1D, "beqz.n\ta2, 21"},
    // Special registers the lx106 disassembler names or numbers.
    {0x03b030, 3, 0, "rsr.176\ta3"}, {0x03e230, 3, 0, "rsr.interrupt\ta3"}, {0x13e230, 3, 0, "wsr.intset\ta3"},
    {0x13e330, 3, 0, "wsr.intclear\ta3"}, {0x03f030, 3, 0, "rsr.ccompare0\ta3"},
};

// Windowed-register, loop, divide, min/max and atomic encodings that only the esp32 configuration
// decodes; the lx106 test below expects every one of them, at the same length, to print as "excw".
const std::vector<Vector> kWindowedAndLx6 = {
    {0x004136, 3, 0, "entry\ta1, 32"}, {0x002136, 3, 0, "entry\ta1, 16"}, {0x006136, 3, 0, "entry\ta1, 48"},
    {0x000090, 3, 0, "retw"}, {0xf01d, 2, 0, "retw.n"}, {0x0003e0, 3, 0, "callx8\ta3"},
    {0x0003d0, 3, 0, "callx4\ta3"}, {0x0003f0, 3, 0, "callx12\ta3"}, {0x000055, 3, 0, "call4\t8"},
    {0x000065, 3, 0, "call8\t8"}, {0x000075, 3, 0, "call12\t8"}, {0x001150, 3, 0, "movsp\ta5, a1"},
    {0x408010, 3, 0, "rotw\t1"}, {0x4080f0, 3, 0, "rotw\t-1"}, {0x49c900, 3, 0, "s32e\ta0, a9, -16"},
    {0x09c900, 3, 0, "l32e\ta0, a9, -16"}, {0x09c350, 3, 0, "l32e\ta5, a3, -16"},
    {0x49c320, 3, 0, "s32e\ta2, a3, -16"}, {0x003400, 3, 0, "rfwo"}, {0x003500, 3, 0, "rfwu"},
    {0xc25340, 3, 0, "quou\ta5, a3, a4"}, {0xd25340, 3, 0, "quos\ta5, a3, a4"}, {0xe25340, 3, 0, "remu\ta5, a3, a4"},
    {0xf25340, 3, 0, "rems\ta5, a3, a4"}, {0xa25340, 3, 0, "muluh\ta5, a3, a4"}, {0xb25340, 3, 0, "mulsh\ta5, a3, a4"},
    {0x435340, 3, 0, "min\ta5, a3, a4"}, {0x535340, 3, 0, "max\ta5, a3, a4"}, {0x635340, 3, 0, "minu\ta5, a3, a4"},
    {0x735340, 3, 0, "maxu\ta5, a3, a4"}, {0x235300, 3, 0, "sext\ta5, a3, 7"}, {0x235380, 3, 0, "sext\ta5, a3, 15"},
    {0x335300, 3, 0, "clamps\ta5, a3, 7"}, {0x335380, 3, 0, "clamps\ta5, a3, 15"},
    {0x058376, 3, 0, "loop\ta3, 9"}, {0x059376, 3, 0, "loopnez\ta3, 9"}, {0x05a376, 3, 0, "loopgtz\ta3, 9"},
    {0x034860, 3, 0, "rsr.windowbase\ta6"}, {0x034960, 3, 0, "rsr.windowstart\ta6"},
    {0x134840, 3, 0, "wsr.windowbase\ta4"}, {0x134940, 3, 0, "wsr.windowstart\ta4"},
    {0x030050, 3, 0, "rsr.lbeg\ta5"}, {0x030150, 3, 0, "rsr.lend\ta5"}, {0x030250, 3, 0, "rsr.lcount\ta5"},
    {0x130c50, 3, 0, "wsr.scompare1\ta5"}, {0x00b362, 3, 0, "l32ai\ta6, a3, 0"},
    {0x00f362, 3, 0, "s32ri\ta6, a3, 0"}, {0x00e362, 3, 0, "s32c1i\ta6, a3, 0"},
};

// Every base entry must print exactly as listed under the lx106 configuration.
TEST(XtensaDisassembler, BaseInstructionsPrintAsTheLx106Objdump) { check(CoreConfig::lx106(), kBaseIsa); }

// The same base table under esp32, except entries whose text contains "176": that numbered
// special-register form is expected only from lx106.
TEST(XtensaDisassembler, BaseInstructionsPrintTheSameOnEsp32) {
  std::vector<Vector> same;
  for (const Vector& v : kBaseIsa) {
    // A plain substring test on the text, so any entry mentioning 176 anywhere would be dropped
    // too.
    if (std::string(v.text).find("176") == std::string::npos) same.push_back(v);
  }
  check(CoreConfig::esp32(), same);
}

// Under esp32 these encodings must decode to their own names and lengths.
TEST(XtensaDisassembler, WindowedAndLx6InstructionsHaveTheirNamesOnEsp32) {
  check(CoreConfig::esp32(), kWindowedAndLx6);
}

// The loop copies each vector by value so only the text changes; length stays, so lx106 must still
// consume 2 or 3 bytes for an instruction it lacks, not one byte as for a reserved opcode.
TEST(XtensaDisassembler, Lx106ShowsInstructionsItLacksAsExcw) {
  std::vector<Vector> excw;
  for (Vector v : kWindowedAndLx6) {
    v.text = "excw";
    excw.push_back(v);
  }
  check(CoreConfig::lx106(), excw);
}

// Bytes that are not instructions, each checked for both text and consumed length.
TEST(XtensaDisassembler, NonInstructions) {
  const CoreConfig c = CoreConfig::lx106();
  // op0 14 is reserved, so only the first byte is printed, as ".byte 0xe", and one byte is
  // consumed so a listing resumes at the next byte.
  const std::uint8_t reserved[] = {0x0e, 0x00, 0x00};
  EXPECT_EQ(disassemble(c, reserved, 3, 0).text, ".byte 0xe");
  EXPECT_EQ(disassemble(c, reserved, 3, 0).length, 1u);
  // The low nibble 6 of 0x36 calls for a 3-byte word, but only two bytes are given, so it falls
  // back to a single .byte.
  const std::uint8_t cut[] = {0x36, 0x41};  // a 24-bit word with only two bytes left
  EXPECT_EQ(disassemble(c, cut, 2, 0).text, ".byte 0x36");
  EXPECT_EQ(disassemble(c, cut, 2, 0).length, 1u);
  // A lone zero byte is the start of a 3-byte ILL with nothing after it; its text shows that zero
  // is printed as "00", not "0x0".
  const std::uint8_t zero[] = {0x00};
  EXPECT_EQ(disassemble(c, zero, 1, 0).text, ".byte 00");
  // Unlike the reserved 3-byte case, a 2-byte encoding with no instruction still consumes both
  // bytes and prints "excw".
  const std::uint8_t unknown_narrow[] = {0x4d, 0xf0};  // ST3 with t=4: no instruction
  EXPECT_EQ(disassemble(c, unknown_narrow, 2, 0).text, "excw");
  EXPECT_EQ(disassemble(c, unknown_narrow, 2, 0).length, 2u);
  // Empty input consumes nothing, so a caller looping on length must stop itself.
  EXPECT_EQ(disassemble(c, zero, 0, 0).length, 0u);
}

}  // namespace
}  // namespace tovask::xtensa
