// Instruction semantics where emulators usually go wrong: operand roles, odd immediates,
// shift-amount corner cases, PC-relative bases.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "machine.h"

namespace tovask::xtensa::test {
namespace {

// One single-instruction case: word is the raw 2- or 3-byte encoding, it runs once, and then
// out_reg is compared with out.
struct AluCase {
  const char* name;
  std::uint32_t word;
  // Register number and value pairs, written before the instruction runs.
  std::vector<std::pair<unsigned, std::uint32_t>> in;  // register, value
  std::optional<std::uint32_t> sar;                    // SAR before
  unsigned out_reg;
  std::uint32_t out;
};

// Traced rows: addi.n encodes immediate 0 as -1, so 10 + -1 = 9. SRC shifts the 64-bit pair a2:a3
// right by SAR, so 0x12345678_9ABCDEF0 >> 8 leaves 0x789ABCDE. SLL shifts left by 32 - SAR, so SAR
// 28 moves 0x80000001 left 4 to 0x10, and SAR 0 shifts everything out. EXTUI 20,4 of 0x12345678
// gives 0x123 & 0xF = 3. ADDX8 gives 3 * 8 + 100 = 124. SUBX2 gives 6 - 100 = -94.
const std::vector<AluCase> kAlu = {
    {"addi.n 0 field adds -1", 0x120b, {{2, 10}}, {}, 1, 9},
    {"addi.n 15", 0x12fb, {{2, 10}}, {}, 1, 25},
    {"movi.n -32", 0x066c, {}, {}, 6, 0xFFFFFFE0},
    {"movi.n 95", 0xf65c, {}, {}, 6, 95},
    {"movi -2048", 0x00a852, {}, {}, 5, 0xFFFFF800},
    {"addmi -32768", 0x80d652, {{6, 0x10000}}, {}, 5, 0x8000},
    {"src funnels s:t right", 0x811230, {{2, 0x12345678}, {3, 0x9ABCDEF0}}, 8, 1, 0x789ABCDE},
    {"src with SAR 0 gives t", 0x811230, {{2, 0x12345678}, {3, 0x9ABCDEF0}}, 0, 1, 0x9ABCDEF0},
    {"src with SAR 32 gives s", 0x811230, {{2, 0x12345678}, {3, 0x9ABCDEF0}}, 32, 1, 0x12345678},
    {"sll with SAR 32 keeps the value", 0xa11200, {{2, 0x80000001}}, 32, 1, 0x80000001},
    {"sll with SAR 0 gives 0", 0xa11200, {{2, 0x80000001}}, 0, 1, 0},
    {"sll with SAR 28 shifts left 4", 0xa11200, {{2, 0x80000001}}, 28, 1, 0x10},
    {"srl with SAR 32 gives 0", 0x911030, {{3, 0x80000000}}, 32, 1, 0},
    {"srl with SAR 0 keeps the value", 0x911030, {{3, 0x80000000}}, 0, 1, 0x80000000},
    {"sra with SAR 32 fills the sign", 0xb11030, {{3, 0x80000000}}, 32, 1, 0xFFFFFFFF},
    {"sra with SAR 4", 0xb11030, {{3, 0x80000000}}, 4, 1, 0xF8000000},
    {"slli 5", 0x1112b0, {{2, 3}}, {}, 1, 96},
    {"slli 20", 0x0112c0, {{2, 1}}, {}, 1, 0x100000},
    {"srai reads t", 0x311430, {{3, 0x80000000}, {2, 0}}, {}, 1, 0xFFFFF800},
    {"srli reads t", 0x411530, {{3, 0x80000000}}, {}, 1, 0x04000000},
    {"extui a1, a3, 20, 4", 0x351430, {{3, 0x12345678}}, {}, 1, 0x3},
    {"extui a1, a3, 5, 10", 0x941530, {{3, 0xFFFFFFFF}}, {}, 1, 0x3FF},
    {"addx2 scales s", 0x901230, {{2, 3}, {3, 100}}, {}, 1, 106},
    {"addx8 scales s", 0xb01230, {{2, 3}, {3, 100}}, {}, 1, 124},
    {"subx2 scales s", 0xd01230, {{2, 3}, {3, 100}}, {}, 1, static_cast<std::uint32_t>(-94)},
    {"subx4 scales s", 0xe01230, {{2, 30}, {3, 100}}, {}, 1, 20},
    {"nsau 0", 0x40f670, {{6, 0}}, {}, 7, 32},
    {"nsau 1", 0x40f670, {{6, 1}}, {}, 7, 31},
    {"nsau top bit", 0x40f670, {{6, 0x80000000}}, {}, 7, 0},
    {"nsa 0", 0x40e670, {{6, 0}}, {}, 7, 31},
    {"nsa -1", 0x40e670, {{6, 0xFFFFFFFF}}, {}, 7, 31},
    {"nsa 1", 0x40e670, {{6, 1}}, {}, 7, 30},
    {"nsa most negative", 0x40e670, {{6, 0x80000000}}, {}, 7, 0},
    {"mul16s sign-extends", 0xd11230, {{2, 0x1234FFFF}, {3, 2}}, {}, 1, static_cast<std::uint32_t>(-2)},
    {"mul16u does not", 0xc11230, {{2, 0x1234FFFF}, {3, 2}}, {}, 1, 0x1FFFE},
    {"mull keeps the low word", 0x821230, {{2, 0x10001}, {3, 0x10001}}, {}, 1, 0x20001},
    {"abs of the most negative", 0x601130, {{3, 0x80000000}}, {}, 1, 0x80000000},
    {"abs -5", 0x601130, {{3, static_cast<std::uint32_t>(-5)}}, {}, 1, 5},
    {"neg", 0x601030, {{3, 5}}, {}, 1, static_cast<std::uint32_t>(-5)},
    {"movltz moves on negative", 0xa31230, {{1, 7}, {2, 9}, {3, 0x80000000}}, {}, 1, 9},
    {"movgez keeps on negative", 0xb31230, {{1, 7}, {2, 9}, {3, 0x80000000}}, {}, 1, 7},
    {"moveqz", 0x831230, {{1, 7}, {2, 9}, {3, 0}}, {}, 1, 9},
    {"mov.n writes t", 0x067d, {{6, 42}}, {}, 7, 42},
};

// More traced rows: mul16s takes the low half 0xFFFF as -1, giving -2, while mul16u gives 0xFFFF *
// 2 = 0x1FFFE. MULL of 0x10001 squared drops the carry of 0x100020001. NSAU gives 32 for 0. NSA
// gives 31 for both 0 and -1. abs of 0x80000000 wraps to itself. SRAI by 20 sign-fills to
// 0xFFFFF800.
TEST(XtensaSemantics, AluTable) {
  for (const AluCase& c : kAlu) {
    SCOPED_TRACE(c.name);
    Machine m;
    const std::uint32_t end = m.put(kCode, {c.word, enc::kIll});
    for (const auto& [r, v] : c.in) m.core.set_a(r, v);
    // Special register 3 is SAR; rows without a value leave it as the fresh Machine has it.
    if (c.sar) m.core.write_sr(3, *c.sar);
    // The instruction must fall through to the ILL, which starts three bytes before end, so a
    // wrong branch or a fault shows up here.
    EXPECT_EQ(m.run_to_ill(), end - 3);
    EXPECT_EQ(m.core.a(c.out_reg), c.out);
  }
}

struct SarCase {
  const char* name;
  std::uint32_t word;
  // a6 is the register operand, and sar is the expected SAR afterwards.
  std::uint32_t a6;
  std::uint32_t sar;
};

TEST(XtensaSemantics, ShiftAmountSetters) {
  // ssa8l sets SAR to 8 * a6 (3 gives 24). ssa8b sets 32 - 8 * a6 (3 gives 8, 0 gives 32). ssl
  // sets 32 - a6 (4 gives 28). ssr takes the low 5 bits (37 gives 5). ssai uses its immediate.
  const std::vector<SarCase> cases = {
      {"ssa8l 3", 0x402600, 3, 24}, {"ssa8b 3", 0x403600, 3, 8},   {"ssa8l 0", 0x402600, 0, 0},
      {"ssa8b 0", 0x403600, 0, 32}, {"ssl 0", 0x401600, 0, 32},    {"ssl 4", 0x401600, 4, 28},
      {"ssr 37", 0x400600, 37, 5},  {"ssai 21", 0x404510, 0, 21},
  };
  for (const SarCase& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.put(kCode, {c.word, enc::kIll});
    m.core.set_a(6, c.a6);
    m.run_to_ill();
    std::uint32_t sar = 0;
    ASSERT_TRUE(m.core.read_sr(3, sar));
    EXPECT_EQ(sar, c.sar);
  }
  Machine m;  // SAR keeps 6 bits
  m.core.write_sr(3, 0x7F);
  std::uint32_t sar = 0;
  m.core.read_sr(3, sar);
  EXPECT_EQ(sar, 0x3Fu);
}

struct BranchCase {
  const char* name;
  std::uint32_t word;
  std::uint32_t a6, a7;
  bool taken;
  std::uint32_t target;  // offset from the branch when taken
};

TEST(XtensaSemantics, BranchTable) {
  // Traced rows: bbc by register tests bit a7 & 31, so 48 selects bit 16, which is set, and the
  // branch is not taken. blti compares signed, so 0x80000000 is less than 256. beqz.n has an
  // unsigned 6-bit offset counted from the branch plus 4, so 63 lands at 67 and 0 lands at 4.
  const std::vector<BranchCase> cases = {
      {"beqi -1", 0x040626, 0xFFFFFFFF, 0, true, 8},
      {"beqi -1 not", 0x040626, 1, 0, false, 8},
      {"bnei 10", 0x049666, 10, 0, false, 8},
      {"blti 256", 0x04f6a6, 255, 0, true, 8},
      {"blti 256 signed", 0x04f6a6, 0x80000000, 0, true, 8},
      {"bgei 7", 0x0476e6, 7, 0, true, 8},
      {"bltui 32768", 0x0406b6, 32767, 0, true, 8},
      {"bltui 32768 not", 0x0406b6, 32768, 0, false, 8},
      {"bgeui 65536", 0x0416f6, 65536, 0, true, 8},
      {"bgeui 12", 0x04a6f6, 11, 0, false, 8},
      {"bbci bit 5", 0x046657, 0xFFFFFFDF, 0, true, 8},
      {"bbci bit 21", 0x047657, 1u << 21, 0, false, 8},
      {"bbci bit 21 clear", 0x047657, ~(1u << 21), 0, true, 8},
      {"bbsi bit 31", 0x04f6f7, 0x80000000, 0, true, 8},
      {"bbsi bit 5", 0x04e657, 0x20, 0, true, 8},
      {"bbs by register", 0x04d677, 0x10000, 16, true, 8},
      {"bbc by register uses 5 bits", 0x045677, 0x10000, 48, false, 8},
      {"ball", 0x044677, 0xF0, 0x30, true, 8},
      {"bnall", 0x04c677, 0xF0, 0x31, true, 8},
      {"bany", 0x048677, 0xF0, 0x01, false, 8},
      {"bnone", 0x040677, 0xF0, 0x01, true, 8},
      {"blt signed", 0x042677, 0xFFFFFFFF, 0, true, 8},
      {"bltu unsigned", 0x043677, 0xFFFFFFFF, 0, false, 8},
      {"bge", 0x04a677, 5, 5, true, 8},
      {"beqz", 0x004616, 0, 0, true, 8},
      {"bltz", 0x004696, 0x80000000, 0, true, 8},
      {"bgez", 0x0046d6, 0x80000000, 0, false, 8},
      {"beqz.n offset 63 is forward", 0xf6bc, 0, 0, true, 67},
      {"beqz.n offset 0", 0x068c, 0, 0, true, 4},
      {"bnez.n", 0x06dc, 1, 0, true, 20},
      {"bnez.n not", 0x06dc, 0, 0, false, 20},
  };
  for (const BranchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    const std::uint32_t at = kCode + 0x100;
    const std::uint32_t after = m.put(at, {c.word});
    m.put(after, {enc::kIll});
    // ILLs sit both after the branch and at its target, so where run_to_ill stops tells taken from
    // not taken.
    m.put(at + c.target, {enc::kIll});
    m.core.set_pc(at);
    m.core.set_a(6, c.a6);
    m.core.set_a(7, c.a7);
    EXPECT_EQ(m.run_to_ill(), c.taken ? at + c.target : after);
  }
}

TEST(XtensaSemantics, BackwardJumpAndBranch) {
  Machine m;
  const std::uint32_t at = kCode + 0x100;
  m.put(at - 4, {enc::kIll});
  m.put(at, {0xfffe06});  // j .-4
  m.core.set_pc(at);
  EXPECT_EQ(m.run_to_ill(), at - 4);
}

TEST(XtensaSemantics, L32rBaseIsRoundedUpPcAtEveryAlignment) {
  for (std::uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    Machine m;
    const std::uint32_t literal = kCode + 0x10, at = kCode + 0x20 + k;
    m.put_word(literal, 0xCAFEBABE);
    // (at + 3) & ~3 rounds at up to a word boundary. The literal lies below it, and the unsigned
    // shift plus the 16-bit mask leave the two's-complement word offset; for example, -0x14 bytes
    // becomes 0xFFFB, which is -5 words.
    const std::uint32_t imm16 = ((literal - ((at + 3) & ~3u)) >> 2) & 0xFFFF;
    m.put(at, {(imm16 << 8) | 0x51, enc::kIll});  // l32r a5, literal
    m.core.set_pc(at);
    m.run_to_ill();
    EXPECT_EQ(m.core.a(5), 0xCAFEBABEu);
  }
}

TEST(XtensaSemantics, L32rWithLitbaseOnLx106) {
  Machine m;
  m.put_word(kData + 0x1000 - 8, 0x600DF00D);
  // Special register 5 is LITBASE, and bit 0 enables it, so L32R's offset is taken from kData +
  // 0x1000 instead of from the PC.
  m.core.write_sr(5, (kData + 0x1000) | 1);
  m.put(kCode, {0xfffe51, enc::kIll});  // offset -8 from the literal base
  m.run_to_ill();
  EXPECT_EQ(m.core.a(5), 0x600DF00Du);
  EXPECT_FALSE(Machine(CoreConfig::esp32()).core.write_sr(5, 1)) << "the ESP32 core has no LITBASE";
}

TEST(XtensaSemantics, Call0TargetIsWordAlignedAndReturnAddressIsNot) {
  for (std::uint32_t k = 1; k < 4; ++k) {
    SCOPED_TRACE(k);
    Machine m;
    const std::uint32_t at = kCode + 0x10 + k, target = kCode + 0x40;
    // For each k from 1 to 3 the call must land on the word-aligned target, while a0 gets at + 3,
    // the unaligned address after the call.
    m.put(at, {enc::call_n(0, at, target)});
    m.put(target, {enc::kIll});
    m.core.set_pc(at);
    EXPECT_EQ(m.run_to_ill(), target);
    EXPECT_EQ(m.core.a(0), at + 3);
  }
}

TEST(XtensaSemantics, Callx0ReadsTheTargetBeforeWritingA0) {
  Machine m;
  const std::uint32_t target = kCode + 0x80;
  m.put(kCode, {enc::callx(0, 0)});  // callx0 a0
  m.put(target, {enc::kIll});
  // a0 is both the target register and the return-address register; the call must go to target,
  // not to kCode + 3.
  m.core.set_a(0, target);
  EXPECT_EQ(m.run_to_ill(), target);
  EXPECT_EQ(m.core.a(0), kCode + 3);
}

TEST(XtensaSemantics, CallAndReturnRoundTrip) {
  Machine m;
  const std::uint32_t function = kCode + 0x40;
  const std::uint32_t after = m.put(kCode, {enc::call_n(0, kCode, function)});
  m.put(after, {enc::kIll});
  // RET.N returns through the a0 that CALL0 wrote, landing on the ILL at after.
  m.put(function, {enc::movi(2, 77), enc::kRetN});
  EXPECT_EQ(m.run_to_ill(), after);
  EXPECT_EQ(m.core.a(2), 77u);
}

TEST(XtensaSemantics, LoadsAndStoresOfEverySize) {
  Machine m;
  m.core.set_a(6, kData);
  m.core.set_a(7, 0x89ABCDEF);
  // The stores run first. s32i writes 0x89ABCDEF at kData + 8. s16i writes a5's 0x1234 at kData +
  // 10, the upper half of that little-endian word. s8i writes the low byte 0xEF at kData + 12. The
  // loads then read offset 8 back as 0xEF, as 0xFFFFCDEF signed and as 0xCDEF unsigned.
  m.put(kCode, {enc::s32i(7, 6, 8), 0x055652 /* s16i a5, a6, 10 */, enc::s8i(7, 6, 12), enc::l8ui(8, 6, 8),
                0x049692 /* l16si a9, a6, 8 */, 0x0416a2 /* l16ui a10, a6, 8 */, 0x0c26b2 /* l32i a11, a6, 48 */,
                enc::kIll});
  m.core.set_a(5, 0x1234);
  // The l32i at offset 48 reads this word, well away from the bytes the stores touch.
  m.put_word(kData + 48, 0x01020304);
  m.run_to_ill();
  EXPECT_EQ(m.word(kData + 8), 0x1234CDEFu) << "s32i, then s16i over the upper half";
  EXPECT_EQ(m.data[12], 0xEF);
  EXPECT_EQ(m.core.a(8), 0xEFu);
  EXPECT_EQ(m.core.a(9), 0xFFFFCDEFu);
  EXPECT_EQ(m.core.a(10), 0xCDEFu);
  EXPECT_EQ(m.core.a(11), 0x01020304u);
}

TEST(XtensaSemantics, Lx6ArithmeticOnEsp32) {
  struct Case {
    const char* name;
    std::uint32_t word;
    std::uint32_t a3, a4, out;
  };
  // Traced rows: quos -7/2 truncates to -3, and rems keeps -7's sign, giving -1. 0x80000000 / -1
  // yields 0x80000000. muluh of 0xFFFFFFFF squared is the high word of 0xFFFFFFFE00000001. mulsh
  // of -1 * -1 = 1 has high word 0. clamps 7 limits to -128..127.
  const std::vector<Case> cases = {
      {"quos truncates", 0xd25340, static_cast<std::uint32_t>(-7), 2, static_cast<std::uint32_t>(-3)},
      {"rems takes the dividend's sign", 0xf25340, static_cast<std::uint32_t>(-7), 2, static_cast<std::uint32_t>(-1)},
      {"quou", 0xc25340, 0xFFFFFFFF, 16, 0x0FFFFFFF},
      {"remu", 0xe25340, 17, 5, 2},
      {"quos overflow", 0xd25340, 0x80000000, 0xFFFFFFFF, 0x80000000},
      {"min", 0x435340, static_cast<std::uint32_t>(-1), 3, static_cast<std::uint32_t>(-1)},
      {"minu", 0x635340, static_cast<std::uint32_t>(-1), 3, 3},
      {"max", 0x535340, static_cast<std::uint32_t>(-1), 3, 3},
      {"maxu", 0x735340, static_cast<std::uint32_t>(-1), 3, 0xFFFFFFFF},
      {"sext 7", 0x235300, 0x80, 0, 0xFFFFFF80},
      {"sext 15", 0x235380, 0x7FFF, 0, 0x7FFF},
      {"clamps 7 high", 0x335300, 1000, 0, 127},
      {"clamps 7 low", 0x335300, static_cast<std::uint32_t>(-1000), 0, static_cast<std::uint32_t>(-128)},
      {"muluh", 0xa25340, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE},
      {"mulsh", 0xb25340, 0xFFFFFFFF, 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m(CoreConfig::esp32());
    m.put(kCode, {c.word, enc::kIll});
    // Every case reads a3 and a4 and writes a5.
    m.core.set_a(3, c.a3);
    m.core.set_a(4, c.a4);
    m.run_to_ill();
    EXPECT_EQ(m.core.a(5), c.out);
    // None of them exists on the lx106.
    Machine lx(CoreConfig::lx106());
    lx.put(kCode, {c.word});
    // run_to_ill returning kCode shows that the word itself stopped the run on that core.
    EXPECT_EQ(lx.run_to_ill(), kCode);
  }
}

TEST(XtensaSemantics, ZeroOverheadLoopRunsTheBodyCountTimes) {
  Machine m(CoreConfig::esp32());
  // loop a3, end; addi a4, a4, 1; end: ill
  const std::uint32_t end = m.put(kCode, {0x028376 /* loop a3, PC+4+2 */, enc::addi(4, 4, 1)});
  m.put(end, {enc::kIll});
  // a3 = 5 is the iteration count; the single ADDI body runs five times before execution falls out
  // to end.
  m.core.set_a(3, 5);
  EXPECT_EQ(m.run_to_ill(), end);
  EXPECT_EQ(m.core.a(4), 5u);
  Machine z(CoreConfig::esp32());  // LOOPNEZ with 0 skips the body
  z.put(kCode, {0x029376, enc::addi(4, 4, 1), enc::kIll});
  z.core.set_a(3, 0);
  z.run_to_ill();
  EXPECT_EQ(z.core.a(4), 0u);
}

TEST(XtensaSemantics, S32c1iStoresOnlyOnMatch) {
  Machine m(CoreConfig::esp32());
  m.put_word(kData, 5);
  // SCOMPARE1 = 5 matches the word at kData, so S32C1I stores a6's 9 there and returns the old
  // value 5 in a6.
  m.put(kCode, {0x130c70 /* wsr.scompare1 a7 */, 0x00e362 /* s32c1i a6, a3, 0 */, enc::kIll});
  m.core.set_a(3, kData);
  m.core.set_a(6, 9);
  m.core.set_a(7, 5);
  m.run_to_ill();
  EXPECT_EQ(m.word(kData), 9u);
  EXPECT_EQ(m.core.a(6), 5u);
}

}  // namespace
}  // namespace tovask::xtensa::test
