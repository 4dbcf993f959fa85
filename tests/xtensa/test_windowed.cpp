// The ESP32 register window: calls rotate it, RETW rotates back, and the overflow /
// underflow exceptions leave the state the handlers expect.
#include <gtest/gtest.h>

#include "machine.h"

namespace tovask::xtensa::test {
namespace {

constexpr unsigned kPs = 230, kWindowBase = 72, kWindowStart = 73, kEpc1 = 177;
constexpr std::uint32_t kWoe = 1u << 18;
constexpr std::uint32_t kStack = kData + 0x8000;

std::uint32_t sr(Core& core, unsigned n) {
  std::uint32_t v = 0;
  EXPECT_TRUE(core.read_sr(n, v)) << n;
  return v;
}

// An ESP32 core with vectors mapped, PS.WOE set and a1 at kStack. The kernel-exception intercept
// halts, so an ILL ends each run with EPC1 naming where it stopped.
class Windowed : public ::testing::Test {
 protected:
  Windowed() : m(CoreConfig::esp32()) {
    m.map_vectors();
    m.core.intercept(kVectors + 0x300, [](Core& c) { c.halt("kernel exception"); });
    m.core.write_sr(kPs, kWoe);
    m.core.set_a(1, kStack);
  }
  Machine m;
};

TEST_F(Windowed, Call8EntryRetwRoundTrip) {
  const std::uint32_t function = kCode + 0x40;
  const std::uint32_t after = m.put(kCode, {enc::call_n(2, kCode, function)});
  m.put(after, {enc::kIll});
  // CALL8 rotates by 8. The callee's a2 is the caller's a10 (11 + 44 = 55), and ENTRY a1, 32 makes
  // the callee's a1 kStack - 32, which is copied to the callee's a3, the caller's a11.
  m.put(function, {enc::entry(1, 32), 0x013d /* mov.n a3, a1 */, enc::addi(2, 2, 44), enc::kRetwN});
  m.core.set_a(10, 11);
  m.core.set_a(7, 0x77);
  EXPECT_EQ(m.core.run(1000), Stop::halted);
  EXPECT_EQ(sr(m.core, kEpc1), after);
  EXPECT_EQ(m.core.a(10), 55u) << "callee's a2 is the caller's a10";
  EXPECT_EQ(m.core.a(11), kStack - 32) << "callee's a1 = caller's SP - frame";
  EXPECT_EQ(m.core.a(1), kStack);
  EXPECT_EQ(m.core.a(7), 0x77u);
  // The return address sits in the caller's a8 (the callee's a0), with the increment 2 in its top
  // two bits (0x80000000) over the low 30 address bits.
  EXPECT_EQ(m.core.a(8), 0x80000000u | ((after) & 0x3FFFFFFFu));
  EXPECT_EQ(sr(m.core, kWindowBase), 0u);
  // After RETW.N, only window 0 is marked live again.
  EXPECT_EQ(sr(m.core, kWindowStart), 1u);
}

TEST_F(Windowed, Callx8PutsTheIncrementInTheReturnAddress) {
  const std::uint32_t function = kCode + 0x40;
  m.put(kCode, {enc::callx(2, 3)});
  m.put(function, {enc::kIll});
  m.core.set_a(3, function);
  EXPECT_EQ(m.core.run(1000), Stop::halted);
  // The ILL at function stops the run there, so EPC1 shows CALLX8 went to the address in a3.
  EXPECT_EQ(sr(m.core, kEpc1), function);
  EXPECT_EQ(m.core.a(8), 0x80000000u | ((kCode + 3) & 0x3FFFFFFFu));
  EXPECT_EQ((sr(m.core, kPs) >> 16) & 3, 2u) << "PS.CALLINC";
}

TEST_F(Windowed, EntryAfterCall4AndCall12) {
  for (const unsigned n : {1u, 3u}) {
    SCOPED_TRACE(n);
    Machine w(CoreConfig::esp32());
    w.core.write_sr(kPs, kWoe);
    w.core.set_a(1, kStack);
    const std::uint32_t function = kCode + 0x40;
    w.put(kCode, {enc::call_n(n, kCode, function)});
    w.put(function, {enc::entry(1, 48), enc::kIll});
    w.run_to_ill();
    EXPECT_EQ(sr(w.core, kWindowBase), n);
    // WINDOWBASE moves by the CALLn increment n, and window n is marked live beside window 0.
    EXPECT_EQ(sr(w.core, kWindowStart), 1u | (1u << n));
    EXPECT_EQ(w.core.a(1), kStack - 48);
  }
}

TEST_F(Windowed, RetwWithoutWindowIncrementIsIllegal) {
  m.put(kCode, {0x000090});  // retw
  m.core.set_a(0, (kCode + 0x100) & 0x3FFFFFFFu);  // as CALL0 would leave it: top bits 00
  EXPECT_EQ(m.core.run(1000), Stop::halted);
  // A RETW whose a0 top bits hold increment 0 is an illegal instruction, reported at the RETW
  // itself.
  EXPECT_EQ(sr(m.core, 232), CAUSE_ILLEGAL);
  EXPECT_EQ(sr(m.core, kEpc1), kCode);
}

TEST_F(Windowed, EntryWithWindowsDisabledIsIllegal) {
  m.core.write_sr(kPs, 0x10000);  // CALLINC 1, WOE clear
  m.put(kCode, {enc::entry(1, 16)});
  EXPECT_EQ(m.core.run(1000), Stop::halted);
  EXPECT_EQ(sr(m.core, 232), CAUSE_ILLEGAL);
}

TEST_F(Windowed, OverflowSpillsTheOldestFrameThroughItsVector) {
  // Frames live at windows 0, 2, ..., 14; the current one (14) names a10, which lies in
  // window 0: the frame at window 0 (a CALL8 frame) must be spilled through OF8.
  bool hit = false;
  std::uint32_t ps = 0, wb = 0, epc1 = 0;
  // OF8 vector: the intercept records state and then continues at +0x84, where RFWO is placed,
  // without spilling anything.
  m.core.intercept(kVectors + 0x080, [&](Core& c) {
    hit = true;
    c.read_sr(kPs, ps);
    c.read_sr(kWindowBase, wb);
    c.read_sr(kEpc1, epc1);
    c.set_pc(kVectors + 0x084);
  });
  m.put(kVectors + 0x084, {0x003400});  // rfwo
  m.core.write_sr(kWindowBase, 14);
  // a10 in window 14 is physical register (14 * 4 + 10) mod 64 = 2, inside window 0's a0..a3, so
  // writing it overflows.
  m.core.write_sr(kWindowStart, 0x5555);
  const std::uint32_t end = m.put(kCode, {enc::movi(10, 5)});
  m.put(end, {enc::kIll});
  EXPECT_EQ(m.core.run(1000), Stop::halted);
  ASSERT_TRUE(hit);
  EXPECT_EQ((ps >> 8) & 15, 14u) << "PS.OWB";
  EXPECT_TRUE(ps & 0x10) << "PS.EXCM";
  EXPECT_EQ(wb, 0u) << "WINDOWBASE moved to the frame to spill";
  EXPECT_EQ(epc1, kCode);
  EXPECT_EQ(m.core.a(10), 5u) << "the MOVI ran again after RFWO";
  EXPECT_EQ(sr(m.core, kWindowBase), 14u);
  // RFWO cleared window 0's bit (0x5555 to 0x5554) and restored WINDOWBASE from PS.OWB. The MOVI
  // then reran and reached the ILL at end.
  EXPECT_EQ(sr(m.core, kWindowStart), 0x5554u);
  EXPECT_EQ(sr(m.core, kEpc1), end);
}

TEST_F(Windowed, CallIntoALiveWindowOverflowsAtTheCall) {
  bool hit = false;
  m.core.intercept(kVectors + 0x100, [&](Core& c) {  // OF12: the frame above reaches the top
    hit = true;
    c.halt("overflow");
  });
  m.core.write_sr(kWindowBase, 0);
  // CALL12 from window 0 reaches into window 3, which is live, so the overflow fires before the
  // call takes effect: EPC1 is still the CALL, and WINDOWBASE already points at window 3.
  m.core.write_sr(kWindowStart, 0x9);  // windows 0 and 3 live
  m.put(kCode, {enc::call_n(3, kCode, kCode + 0x40)});
  EXPECT_EQ(m.core.run(1000), Stop::halted);
  EXPECT_TRUE(hit);
  EXPECT_EQ(sr(m.core, kEpc1), kCode);
  EXPECT_EQ(sr(m.core, kWindowBase), 3u);
}

TEST_F(Windowed, UnderflowReloadsTheCallerAndRetwRunsAgain) {
  bool hit = false;
  std::uint32_t ps = 0, wb = 0, epc1 = 0;
  m.core.intercept(kVectors + 0x0C0, [&](Core& c) {
    hit = true;
    c.read_sr(kPs, ps);
    c.read_sr(kWindowBase, wb);
    c.read_sr(kEpc1, epc1);
    c.set_pc(kVectors + 0x0C4);
  });
  // RFWU marks window 0 live and goes back to EPC1, the RETW, which this time completes to back.
  m.put(kVectors + 0x0C4, {0x003500});  // rfwu
  m.core.write_sr(kWindowBase, 2);
  m.core.write_sr(kWindowStart, 0x4);  // the caller (window 0) was spilled
  const std::uint32_t back = kCode + 0x50;
  m.put(kCode, {0x000090});  // retw
  m.put(back, {enc::kIll});
  // a0's top bits 10 give increment 2, so RETW returns to window 2 - 2 = 0, whose WINDOWSTART bit
  // is clear; that raises the underflow at the RETW.
  m.core.set_a(0, 0x80000000u | (back & 0x3FFFFFFFu));
  EXPECT_EQ(m.core.run(1000), Stop::halted);
  ASSERT_TRUE(hit);
  EXPECT_EQ((ps >> 8) & 15, 2u) << "PS.OWB = the returning frame";
  EXPECT_EQ(wb, 0u) << "WINDOWBASE already at the caller";
  EXPECT_EQ(epc1, kCode);
  EXPECT_EQ(sr(m.core, kEpc1), back) << "the second RETW returned";
  EXPECT_EQ(sr(m.core, kWindowBase), 0u);
  // The completed RETW cleared the callee's bit 2, leaving only window 0 live.
  EXPECT_EQ(sr(m.core, kWindowStart), 1u);
}

TEST_F(Windowed, MovspWithSpilledCallerIsAlloca) {
  m.core.write_sr(kWindowBase, 2);
  m.core.write_sr(kWindowStart, 0x4);
  m.put(kCode, {0x001150});  // movsp a5, a1
  EXPECT_EQ(m.core.run(1000), Stop::halted);
  // MOVSP needs the caller's window, which WINDOWSTART marks as spilled (only bit 2 set), so it
  // raises the alloca exception.
  EXPECT_EQ(sr(m.core, 232), CAUSE_ALLOCA);
}

TEST_F(Windowed, MissingWindowVectorStopsWithAClearCause) {
  // Same overflow setup as above but without map_vectors, so no vector is found and the run stops
  // as an exception.
  Machine bare(CoreConfig::esp32());
  bare.core.write_sr(kPs, kWoe);
  bare.core.write_sr(kWindowBase, 14);
  bare.core.write_sr(kWindowStart, 0x5555);
  bare.put(kCode, {enc::movi(10, 5)});
  EXPECT_EQ(bare.core.run(1000), Stop::exception);
  EXPECT_EQ(bare.core.exception_cause(), CAUSE_WINDOW_OVERFLOW);
  EXPECT_EQ(cause_name(bare.core.exception_cause()), "WindowOverflow");
}

TEST_F(Windowed, Lx106CodeRunsOnTheEsp32Core) {
  // Plain call0 code never touches the window.
  const std::uint32_t function = kCode + 0x40;
  const std::uint32_t after = m.put(kCode, {enc::call_n(0, kCode, function)});
  m.put(after, {enc::kIll});
  m.put(function, {enc::movi(12, 1), enc::movi(13, 2), enc::add(2, 12, 13), enc::kRetN});
  EXPECT_EQ(m.core.run(1000), Stop::halted);
  EXPECT_EQ(m.core.a(2), 3u);
  // CALL0 and RET.N leave WINDOWBASE at 0 even with PS.WOE set.
  EXPECT_EQ(sr(m.core, kWindowBase), 0u);
}

}  // namespace
}  // namespace tovask::xtensa::test
