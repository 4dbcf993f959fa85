// CCOUNT, CCOMPARE and interrupts: the timer raises its interrupt bit, a level-1 interrupt
// vectors with EXCCAUSE 4, the bit stays pending until CCOMPARE is written, WAITI sleeps.
#include <gtest/gtest.h>

#include "machine.h"

namespace tovask::xtensa::test {
namespace {

constexpr unsigned kPs = 230, kIntEnable = 228, kInterrupt = 226, kCcompare0 = 240, kCcount = 234;
constexpr unsigned kEpc1 = 177, kExccause = 232;

// Reads a special register, recording a test failure instead of aborting if it cannot be read; in
// that case it returns 0.
std::uint32_t sr(Core& core, unsigned n) {
  std::uint32_t v = 0;
  EXPECT_TRUE(core.read_sr(n, v)) << n;
  return v;
}

TEST(XtensaTimer, CcompareMatchTakesALevel1Interrupt) {
  Machine m;
  m.map_vectors();
  std::uint32_t cause = 99, epc = 0, ccount = 0;
  m.core.intercept(kVectors + 0x30, [&](Core& c) {
    c.read_sr(kExccause, cause);
    c.read_sr(kEpc1, epc);
    c.read_sr(kCcount, ccount);
    c.halt("timer");
  });
  m.put(kCode, {0xffff06});  // j .
  m.core.write_sr(kCcompare0, 500);
  // Bit 6 of INTENABLE is the line that the CCOMPARE0 match raises on this core.
  m.core.write_sr(kIntEnable, 1u << 6);
  EXPECT_EQ(m.core.run(100000), Stop::halted);
  EXPECT_EQ(cause, CAUSE_LEVEL1_INTERRUPT);
  EXPECT_EQ(epc, kCode) << "the next instruction not yet executed";
  // CCOUNT may be a few cycles past 500 when the vector is entered; the check allows fewer than
  // 10.
  EXPECT_GE(ccount, 500u);
  EXPECT_LT(ccount, 510u);
  // Inside the handler the INTERRUPT bit is still set; taking the interrupt does not clear it.
  EXPECT_EQ(sr(m.core, kInterrupt), 1u << 6);
  // Stays pending without INTENABLE, clears when CCOMPARE0 is written.
  m.core.write_sr(kIntEnable, 0);
  EXPECT_EQ(sr(m.core, kInterrupt), 1u << 6);
  m.core.write_sr(kCcompare0, 0);
  EXPECT_EQ(sr(m.core, kInterrupt), 0u);
}

TEST(XtensaTimer, MaskedInterruptWaitsForTheLevelToDrop) {
  Machine m;
  m.map_vectors();
  bool taken = false;
  m.core.intercept(kVectors + 0x30, [&](Core& c) {
    taken = true;
    c.halt("timer");
  });
  m.core.write_sr(kPs, 1);  // INTLEVEL 1 masks level-1 interrupts
  m.core.write_sr(kCcompare0, 100);
  m.core.write_sr(kIntEnable, 1u << 6);
  m.put(kCode, {0xffff06});
  // While the interrupt is masked, the loop only burns the budget; dropping INTLEVEL to 0 lets the
  // still-pending interrupt through on the next run.
  EXPECT_EQ(m.core.run(1000), Stop::budget);
  EXPECT_FALSE(taken);
  m.core.write_sr(kPs, 0);
  EXPECT_EQ(m.core.run(1000), Stop::halted);
  EXPECT_TRUE(taken);
}

TEST(XtensaTimer, InterruptIntoAMissingVectorStops) {
  Machine m;
  m.put(kCode, {0xffff06});
  m.core.write_sr(kCcompare0, 50);
  m.core.write_sr(kIntEnable, 1u << 6);
  // With no vector mapped, the interrupt ends the run as an exception, reporting EXCCAUSE 4 and
  // the interrupted PC.
  EXPECT_EQ(m.core.run(10000), Stop::exception);
  EXPECT_EQ(m.core.exception_cause(), CAUSE_LEVEL1_INTERRUPT);
  EXPECT_EQ(m.core.exception_pc(), kCode);
}

TEST(XtensaTimer, WaitiSleepsUntilTheTimer) {
  Machine m;
  m.map_vectors();
  std::uint32_t epc = 0;
  m.core.intercept(kVectors + 0x30, [&](Core& c) {
    c.read_sr(kEpc1, epc);
    c.halt("timer");
  });
  // The match is a million cycles away; WAITI must advance the cycle count to it instead of
  // executing a million instructions.
  m.core.write_sr(kCcompare0, 1000000);
  m.core.write_sr(kIntEnable, 1u << 6);
  m.put(kCode, {0x007000 /* waiti 0 */, enc::kIll});
  EXPECT_EQ(m.core.run(2000000), Stop::halted);
  EXPECT_EQ(epc, kCode + 3) << "the interrupt returns past WAITI";
  EXPECT_GE(m.core.cycles(), 1000000u);
  EXPECT_LT(m.core.instructions(), 5u) << "slept instead of spinning";
}

TEST(XtensaTimer, WaitiWithNothingToWakeItStops) {
  Machine m;
  m.put(kCode, {0x007000});
  // Nothing is enabled, so WAITI has nothing to wait for and run returns Stop::waiti.
  EXPECT_EQ(m.core.run(1000), Stop::waiti);
  // An external line raised later wakes it.
  m.map_vectors();
  bool taken = false;
  m.core.intercept(kVectors + 0x30, [&](Core& c) {
    taken = true;
    c.halt("irq");
  });
  m.core.write_sr(kIntEnable, 1u << 3);
  m.core.set_interrupt(3, true);
  EXPECT_EQ(m.core.run(1000), Stop::halted);
  EXPECT_TRUE(taken);
}

TEST(XtensaTimer, Esp32SecondTimerIsALevel3Interrupt) {
  Machine m(CoreConfig::esp32());
  m.map_vectors();
  std::uint32_t epc3 = 0, eps3 = 0, ps = 0;
  // Level-3 vector; special registers 179 and 195 are read into epc3 and eps3.
  m.core.intercept(kVectors + 0x1C0, [&](Core& c) {
    c.read_sr(179, epc3);
    c.read_sr(195, eps3);
    c.read_sr(kPs, ps);
    c.halt("level 3");
  });
  m.put(kCode, {0xffff06});
  m.core.write_sr(241, 300);  // CCOMPARE1
  m.core.write_sr(kIntEnable, 1u << 15);
  EXPECT_EQ(m.core.run(10000), Stop::halted);
  EXPECT_EQ(epc3, kCode);
  // PS was 0 before the interrupt, so the saved copy in EPS3 is 0.
  EXPECT_EQ(eps3, 0u);
  EXPECT_EQ(ps & 0x1F, 0x13u) << "INTLEVEL 3 and EXCM";
  EXPECT_EQ(sr(m.core, kInterrupt), 1u << 15);
}

TEST(XtensaTimer, CcountCountsCyclesAndCanBeWritten) {
  Machine m;
  m.put(kCode, {enc::rsr(kCcount, 5), enc::addi(6, 6, 1), enc::l32i(7, 8, 0), enc::rsr(kCcount, 9), enc::kIll});
  m.core.set_a(8, kData);
  // CCOUNT starts at 1000. The first RSR reads 1001, and the second reads 1005 after the ADDI, the
  // two-cycle L32I and its own cycle.
  m.core.write_sr(kCcount, 1000);
  m.run_to_ill();
  EXPECT_EQ(m.core.a(5), 1001u) << "the RSR's own cycle is counted";
  EXPECT_EQ(m.core.a(9) - m.core.a(5), 4u) << "rsr 1 + addi 1 + l32i 2";
}

}  // namespace
}  // namespace tovask::xtensa::test
