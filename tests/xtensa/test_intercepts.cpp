// Intercepts standing in for ROM functions under both calling conventions.
#include <gtest/gtest.h>

#include "machine.h"

namespace tovask::xtensa::test {
namespace {

constexpr std::uint32_t kRomFunction = 0x40001000;  // unmapped: only the intercept is there
// The Call0 test expects each of a3 through a11 to hold this value once the intercept has
// returned, while a12 keeps what the caller put there.
constexpr std::uint32_t kMarker = 0xDEADBEEF;
// Bit 18 of special register 230 (PS.WOE); the windowed tests write it before calling so the
// windowed register file is in use.
constexpr std::uint32_t kWoe = 1u << 18;

TEST(XtensaIntercepts, Call0ArgumentsResultAndClobberedRegisters) {
  Machine m;
  std::uint32_t first = 0, second = 0;
  // call0_arg(0) and call0_arg(1) read a2 and a3, set to 5 and 7 below; return_call0 puts 5 + 7 =
  // 12 in a2 and resumes at the ILL that follows the CALLX0, which is the address run_to_ill
  // reports.
  m.core.intercept(kRomFunction, [&](Core& c) {
    first = c.call0_arg(0);
    second = c.call0_arg(1);
    c.add_cycles(100);
    c.return_call0(first + second);
  });
  const std::uint32_t after = m.put(kCode, {enc::callx(0, 4)});
  m.put(after, {enc::kIll});
  m.core.set_a(4, kRomFunction);
  m.core.set_a(2, 5);
  m.core.set_a(3, 7);
  m.core.set_a(12, 0x1212);
  // a1 is the stack pointer under the call0 convention; it must come back unchanged.
  m.core.set_a(1, kData + 0x100);
  EXPECT_EQ(m.run_to_ill(), after);
  EXPECT_EQ(first, 5u);
  EXPECT_EQ(second, 7u);
  EXPECT_EQ(m.core.a(2), 12u);
  // Only a2 carries the result, and a3 through a11 all come back as kMarker.
  for (unsigned r = 3; r <= 11; ++r) EXPECT_EQ(m.core.a(r), kMarker) << "a" << r;
  EXPECT_EQ(m.core.a(12), 0x1212u) << "callee-saved";
  EXPECT_EQ(m.core.a(1), kData + 0x100u);
  EXPECT_GE(m.core.cycles(), 100u);
  // The intercepted address shows up in the PC trace between the CALLX0 and the return point, as
  // if an instruction had run there.
  const auto pcs = m.core.recent_pcs();
  ASSERT_GE(pcs.size(), 3u);
  EXPECT_EQ(pcs[pcs.size() - 3], kCode);
  EXPECT_EQ(pcs[pcs.size() - 2], kRomFunction);
  EXPECT_EQ(pcs[pcs.size() - 1], after);
}

TEST(XtensaIntercepts, InterceptInsideMappedCodeRunsInsteadOfTheCode) {
  Machine m;
  const std::uint32_t function = kCode + 0x40;
  m.put(function, {enc::kIll});  // would fault if fetched
  // While the handler is registered it runs in place of the ILL at function, so that ILL is never
  // fetched.
  m.core.intercept(function, [](Core& c) { c.return_call0(99); });
  const std::uint32_t after = m.put(kCode, {enc::call_n(0, kCode, function)});
  m.put(after, {enc::kIll});
  EXPECT_EQ(m.run_to_ill(), after);
  EXPECT_EQ(m.core.a(2), 99u);
  // Passing nullptr unregisters the handler, so a rerun from kCode fetches the ILL at function and
  // stops there.
  m.core.intercept(function, nullptr);  // removed: the code there runs again
  m.core.set_pc(kCode);
  EXPECT_EQ(m.run_to_ill(), function);
}

TEST(XtensaIntercepts, WindowedArgumentsAndReturn) {
  // n is the CALLn increment: CALLX4, CALLX8 and CALLX12 through a2.
  for (const unsigned n : {1u, 2u, 3u}) {
    SCOPED_TRACE(n);
    Machine m(CoreConfig::esp32());
    m.core.write_sr(230, kWoe);
    std::uint32_t arg0 = 0, arg1 = 0;
    m.core.intercept(kRomFunction, [&](Core& c) {
      arg0 = c.windowed_arg(0);
      arg1 = c.windowed_arg(1);
      c.return_windowed(arg0 * arg1);
    });
    const std::uint32_t after = m.put(kCode, {enc::callx(n, 2)});
    m.put(after, {enc::kIll});
    m.core.set_a(2, kRomFunction);
    // Each caller register except a2, which holds the target, gets a distinct value 0x100 + r, so
    // preserved registers can be told apart from clobbered ones.
    for (unsigned r = 0; r < 16; ++r) {
      if (r != 2) m.core.set_a(r, 0x100 + r);
    }
    // The window rotates by 4n registers, so the callee's a2 and a3, its first two arguments, are
    // the caller's a(4n+2) and a(4n+3).
    const unsigned base = 4 * n;
    m.core.set_a(base + 2, 6);
    m.core.set_a(base + 3, 7);
    EXPECT_EQ(m.run_to_ill(), after);
    EXPECT_EQ(arg0, 6u);
    EXPECT_EQ(arg1, 7u);
    // The product 6 * 7 = 42 lands in the callee's a2, which is the caller's a(base+2).
    EXPECT_EQ(m.core.a(base + 2), 42u);
    for (unsigned r = 0; r < base; ++r) {
      if (r != 2) {
        EXPECT_EQ(m.core.a(r), 0x100 + r) << "caller's a" << r << " survives";
      }
    }
    // The callee's a0 to a7 map to the caller's a(base) to a(base+7). Apart from the result, these
    // are expected to hold kMarker. With n = 3 the loop stops at a15.
    for (unsigned r = base; r < 16 && r < base + 8; ++r) {
      if (r != base + 2) {
        EXPECT_EQ(m.core.a(r), kMarker) << "a" << r;
      }
    }
  }
}

TEST(XtensaIntercepts, Call12ArgumentsBeyondA15) {
  Machine m(CoreConfig::esp32());
  m.core.write_sr(230, kWoe | (3u << 16));  // as after CALL12 from window 0
  m.core.write_sr(72, 1);                   // callee-side view: physical a16 is logical a12 here
  m.core.set_a(12, 0xA16);
  m.core.write_sr(72, 0);
  // windowed_arg(i) reads caller register 4 * CALLINC + 2 + i. Here that is 12 + 2 + 2 = 16, which
  // lies past a15 of the caller's view and was written above through WINDOWBASE 1.
  EXPECT_EQ(m.core.windowed_arg(2), 0xA16u);
}

TEST(XtensaIntercepts, WindowedReturnRefusesACall0Entry) {
  Machine m(CoreConfig::esp32());
  m.core.write_sr(230, kWoe);
  // Reached by CALLX0, so PS.CALLINC is 0. return_windowed then halts the core with a reason that
  // names CALLINC.
  m.core.intercept(kRomFunction, [](Core& c) { c.return_windowed(1); });
  m.put(kCode, {enc::callx(0, 4)});
  m.core.set_a(4, kRomFunction);
  EXPECT_EQ(m.core.run(1000), Stop::halted);
  EXPECT_NE(m.core.halt_reason().find("CALLINC"), std::string::npos) << m.core.halt_reason();
}

TEST(XtensaIntercepts, HandlerThatLeavesThePcHalts) {
  Machine m;
  // An empty handler leaves the PC on the intercepted address; the run halts, and the reason names
  // that address.
  m.core.intercept(kRomFunction, [](Core&) {});
  m.core.set_pc(kRomFunction);
  EXPECT_EQ(m.core.run(1000), Stop::halted);
  EXPECT_NE(m.core.halt_reason().find("0x40001000"), std::string::npos) << m.core.halt_reason();
}

TEST(XtensaIntercepts, HaltAndBudget) {
  Machine m;
  m.core.intercept(kRomFunction, [](Core& c) { c.halt("done"); });
  m.put(kCode, {0xffff06});  // j .  (spins)
  // The spin loop runs until the 1000-cycle budget is used; cycles may pass the budget by fewer
  // than 10.
  EXPECT_EQ(m.core.run(1000), Stop::budget);
  EXPECT_GE(m.core.cycles(), 1000u);
  EXPECT_LT(m.core.cycles(), 1010u);
  // Moving the PC onto the intercept lets its halt("done") end the next run with exactly that
  // reason.
  m.core.set_pc(kRomFunction);
  EXPECT_EQ(m.core.run(1000), Stop::halted);
  EXPECT_EQ(m.core.halt_reason(), "done");
}

TEST(XtensaIntercepts, CrashReportPieces) {
  Machine m;
  // MOVI a5, 0x123 is three bytes, starting with 0x52; the register dump prints a5 as eight hex
  // digits.
  m.put(kCode, {enc::movi(5, 0x123), enc::kIll});
  m.run_to_ill();
  const std::string dump = m.core.register_dump();
  EXPECT_NE(dump.find("a5 =00000123"), std::string::npos) << dump;
  EXPECT_NE(dump.find("exccause=0"), std::string::npos) << dump;
  std::uint8_t bytes[3] = {};
  ASSERT_TRUE(m.core.peek(kCode, bytes, 3));
  EXPECT_EQ(bytes[0], 0x52);
  // peek reports failure for 0x50000000 instead of filling the buffer.
  EXPECT_FALSE(m.core.peek(0x50000000, bytes, 3));
  // Only two PCs were traced: the MOVI at kCode and the ILL three bytes after it.
  EXPECT_EQ(m.core.recent_pcs(), (std::vector<std::uint32_t>{kCode, kCode + 3}));
}

}  // namespace
}  // namespace tovask::xtensa::test
