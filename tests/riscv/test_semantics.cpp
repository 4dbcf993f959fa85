// Instruction results where emulators usually go wrong: the M extension's defined results
// for division by zero and overflow, the signedness of the high multiplies, shift amounts,
// sign extension of loads, x0, and JALR's operand order.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "machine.h"

namespace tovask::riscv::test {
namespace {

using namespace enc;

struct AluCase {
  const char* name;
  std::uint32_t word;
  std::uint32_t a, b;  // x11, x12 before
  std::uint32_t out;   // x10 after
};

constexpr std::uint32_t kMin = 0x80000000u, kAllOnes = 0xFFFFFFFFu;

std::uint32_t op(std::uint32_t f7, std::uint32_t f3) { return r_type(f7, f3, 10, 11, 12); }

const std::vector<AluCase> kAlu = {
    {"div by zero gives all ones", op(1, 4), 1234, 0, kAllOnes},
    {"div of a negative by zero gives all ones", op(1, 4), kMin, 0, kAllOnes},
    {"divu by zero gives all ones", op(1, 5), 1234, 0, kAllOnes},
    {"rem by zero gives the dividend", op(1, 6), static_cast<std::uint32_t>(-7), 0, static_cast<std::uint32_t>(-7)},
    {"remu by zero gives the dividend", op(1, 7), 7, 0, 7},
    {"div overflow gives INT_MIN", op(1, 4), kMin, kAllOnes, kMin},
    {"rem overflow gives 0", op(1, 6), kMin, kAllOnes, 0},
    {"div truncates toward zero", op(1, 4), static_cast<std::uint32_t>(-7), 2, static_cast<std::uint32_t>(-3)},
    {"rem takes the dividend's sign", op(1, 6), static_cast<std::uint32_t>(-7), 2, static_cast<std::uint32_t>(-1)},
    {"divu is unsigned", op(1, 5), kAllOnes, 2, 0x7FFFFFFF},
    {"mul keeps the low word", op(1, 0), 0x10001, 0x10001, 0x20001},
    {"mulh signed x signed", op(1, 1), kAllOnes, kAllOnes, 0},
    {"mulh of INT_MIN squared", op(1, 1), kMin, kMin, 0x40000000},
    {"mulhu unsigned x unsigned", op(1, 3), kAllOnes, kAllOnes, 0xFFFFFFFE},
    {"mulhsu signed x unsigned", op(1, 2), kAllOnes, kAllOnes, kAllOnes},
    {"mulhsu positive x large unsigned", op(1, 2), 2, kAllOnes, 1},
    {"sll uses the low five bits", op(0, 1), 1, 33, 2},
    {"srl uses the low five bits", op(0, 5), kMin, 0xFFFFFFE1, 0x40000000},
    {"sra fills the sign", op(0x20, 5), kMin, 31, kAllOnes},
    {"slt is signed", op(0, 2), kAllOnes, 0, 1},
    {"sltu is unsigned", op(0, 3), kAllOnes, 0, 0},
    {"sub wraps", op(0x20, 0), 0, 1, kAllOnes},
    {"sltiu compares with the sign-extended immediate", i_type(0x13, 3, 10, 11, -1), 5, 0, 1},
    {"slti with a negative immediate", i_type(0x13, 2, 10, 11, -1), 0, 0, 0},
    {"xori -1 is not", i_type(0x13, 4, 10, 11, -1), 0x0F0F0F0F, 0, 0xF0F0F0F0},
    {"srai by 31", i_type(0x13, 5, 10, 11, 0x400 | 31), 0x80000000, 0, kAllOnes},
};

TEST(RiscvSemantics, ArithmeticEdgeCases) {
  for (const AluCase& c : kAlu) {
    Machine m;
    m.core.set_x(11, c.a);
    m.core.set_x(12, c.b);
    m.put(kCode, {c.word, kEbreak});
    m.run_to_ebreak();
    EXPECT_EQ(m.core.x(10), c.out) << c.name << std::hex << " got 0x" << m.core.x(10);
  }
}

TEST(RiscvSemantics, WritesToX0AreDropped) {
  Machine m;
  m.core.set_x(11, 5);
  // addi x0, x11, 1 ; c.li x0, 3 (a hint) ; add x0, x11, x11 ; lw x0, 0(data) ; addi x10, x0, 0
  const auto [lui_data, addi_data] = li(12, kData);
  m.put(kCode, {addi(0, 11, 1), 0x400d, r_type(0, 0, 0, 11, 11), lui_data, addi_data, lw(0, 12, 0), addi(10, 0, 0),
                kEbreak});
  m.put_word(kData, 0xCAFEF00D);
  m.run_to_ebreak();
  EXPECT_EQ(m.core.x(0), 0u);
  EXPECT_EQ(m.core.x(10), 0u);
}

TEST(RiscvSemantics, LoadsExtendByWidthAndSign) {
  struct LoadCase {
    const char* name;
    std::uint32_t f3;
    std::uint32_t out;
  };
  const std::vector<LoadCase> loads = {
      {"lb", 0, 0xFFFFFF80}, {"lh", 1, 0xFFFF8180}, {"lw", 2, 0x83828180}, {"lbu", 4, 0x80}, {"lhu", 5, 0x8180},
  };
  for (const LoadCase& c : loads) {
    Machine m;
    m.put_word(kData, 0x83828180);
    const auto [hi, lo] = li(11, kData);
    m.put(kCode, {hi, lo, i_type(0x03, c.f3, 10, 11, 0), kEbreak});
    m.run_to_ebreak();
    EXPECT_EQ(m.core.x(10), c.out) << c.name;
  }
}

TEST(RiscvSemantics, StoresWriteOnlyTheirWidth) {
  Machine m;
  m.put_word(kData, 0xAAAAAAAA);
  m.put_word(kData + 4, 0xAAAAAAAA);
  const auto [hi, lo] = li(11, kData);
  m.core.set_x(12, 0x12345678);
  m.put(kCode, {hi, lo, s_type(0, 12, 11, 1), s_type(1, 12, 11, 6), kEbreak});
  m.run_to_ebreak();
  EXPECT_EQ(m.word(kData), 0xAAAA78AAu);
  EXPECT_EQ(m.word(kData + 4), 0x5678AAAAu);
}

TEST(RiscvSemantics, JalrReadsItsBaseBeforeLinkingAndClearsBitZero) {
  Machine m;
  // jalr ra, 9(ra) with ra = kCode + 0x10 - 9 + 1: the target's bit 0 is dropped.
  m.core.set_x(1, kCode + 0x10 - 9 + 1);
  m.put(kCode, {jalr(1, 1, 9)});
  m.put(kCode + 0x10, {kEbreak});
  EXPECT_EQ(m.run_to_ebreak(), kCode + 0x10);
  EXPECT_EQ(m.core.x(1), kCode + 4);
}

TEST(RiscvSemantics, CompressedFormsRunTheirBaseHandlers) {
  Machine m;
  m.core.set_x(2, kData + 0x100);  // sp
  m.core.set_x(8, 40);             // s0
  m.core.set_x(9, 2);              // s1
  // c.addi4spn a0, sp, 16 ; c.swsp s0, 8(sp) ; c.lwsp a1, 8(sp) ; c.srai s0, 1 ; c.sub s0, s1 ;
  // c.andi s1, -3 ; c.jal +4 (over the ebreak below it) ; ebreak (c) ; c.mv a2, ra ; ebreak
  m.put(kCode, {0x0808, 0xc422, 0x45a2, 0x8405, 0x8c05, 0x98f5, 0x2011, 0x9002, 0x8606, kEbreak});
  EXPECT_EQ(m.run_to_ebreak(), kCode + 18);
  EXPECT_EQ(m.core.x(10), kData + 0x110);
  EXPECT_EQ(m.core.x(11), 40u);
  EXPECT_EQ(m.core.x(8), 18u);
  EXPECT_EQ(m.core.x(9), 0u);
  EXPECT_EQ(m.core.x(12), kCode + 14);
}

TEST(RiscvSemantics, AuipcAndBranchesArePcRelative) {
  Machine m;
  // auipc a0, 0x1 ; beq zero, zero, +8 ; ebreak (skipped) ; ebreak
  m.put(kCode, {0x00001517, 0x00000463, kEbreak, kEbreak});
  EXPECT_EQ(m.run_to_ebreak(), kCode + 12);
  EXPECT_EQ(m.core.x(10), kCode + 0x1000);
}

}  // namespace
}  // namespace tovask::riscv::test
