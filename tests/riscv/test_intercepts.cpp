// The core's services to the board: ROM functions at intercepted addresses, code changed
// behind the core's back, WFI, the cycle budget.
#include <gtest/gtest.h>

#include <cstdint>

#include "machine.h"

namespace tovask::riscv::test {
namespace {

using namespace enc;

TEST(RiscvIntercepts, RomFunctionReturnsLikeACallee) {
  Machine m;
  const std::uint32_t rom_function = kRom + 0x100;
  m.core.intercept(rom_function, [](Core& core) { core.return_from_call(core.arg(0) + core.arg(1)); });
  const auto [hi, lo] = li(5, rom_function);
  // a0 = 40, a1 = 2 ; jalr ra, 0(t0) ; s1 = a0 ; ebreak
  m.put(kCode, {addi(10, 0, 40), addi(11, 0, 2), hi, lo, jalr(1, 5, 0), addi(9, 10, 0), kEbreak});
  m.core.set_x(8, 77);
  m.run_to_ebreak();
  EXPECT_EQ(m.core.x(9), 42u);
  EXPECT_EQ(m.core.x(11), 0xDEADBEEFu) << "a1 is caller-saved";
  EXPECT_EQ(m.core.x(8), 77u) << "s0 is callee-saved";
}

TEST(RiscvIntercepts, InterceptThatDoesNotMoveThePcHalts) {
  Machine m;
  m.core.intercept(kCode, [](Core&) {});
  EXPECT_EQ(m.core.run(100), Stop::halted);
  EXPECT_NE(m.core.halt_reason().find("without moving the PC"), std::string::npos);
}

TEST(RiscvIntercepts, FenceIPicksUpCodeWrittenByStores) {
  Machine m;
  const std::uint32_t patched = kCode + 0x20;
  m.put(patched, {addi(10, 0, 1), kEbreak});
  const auto [hi, lo] = li(11, patched);
  const auto [nhi, nlo] = li(12, addi(10, 0, 2));
  // Run the code once, patch its first instruction through a store, fence.i, run it again.
  m.put(kCode, {hi, lo, jalr(1, 11, 0)});
  EXPECT_EQ(m.run_to_ebreak(), patched + 4);
  EXPECT_EQ(m.core.x(10), 1u);
  m.put(kCode + 0x40, {nhi, nlo, sw(12, 11, 0), kFenceI, jalr(1, 11, 0)});
  m.core.set_pc(kCode + 0x40);
  EXPECT_EQ(m.run_to_ebreak(), patched + 4);
  EXPECT_EQ(m.core.x(10), 2u);
}

TEST(RiscvIntercepts, WfiStopsPastItself) {
  Machine m;
  m.put(kCode, {kNop, kWfi});
  EXPECT_EQ(m.core.run(100), Stop::wfi);
  EXPECT_EQ(m.core.pc(), kCode + 8);
}

TEST(RiscvIntercepts, BudgetEndsTheRunAndTheNextRunGoesOn) {
  Machine m;
  // c.j 0: a loop of one instruction, 3 cycles a turn.
  m.put(kCode, {0xA001});
  EXPECT_EQ(m.core.run(30), Stop::budget);
  EXPECT_EQ(m.core.instructions(), 10u);
  EXPECT_EQ(m.core.run(30), Stop::budget);
  EXPECT_EQ(m.core.cycles(), 60u);
}

}  // namespace
}  // namespace tovask::riscv::test
