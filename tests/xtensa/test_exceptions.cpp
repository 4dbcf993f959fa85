// Exceptions: the state the core sets, stopping when there is no vector code, running the
// vector when there is, and double exceptions.
#include <gtest/gtest.h>

#include "machine.h"

namespace tovask::xtensa::test {
namespace {

// Special-register numbers for read_sr/write_sr: EPC1, DEPC, EXCCAUSE, EXCVADDR and PS.
constexpr unsigned kEpc1 = 177, kDepc = 192, kExccause = 232, kExcvaddr = 238, kPs = 230;

// Reads a special register, recording a non-fatal failure and returning 0 when the core has no
// such register.
std::uint32_t sr(Core& core, unsigned n) {
  std::uint32_t v = 0;
  EXPECT_TRUE(core.read_sr(n, v)) << n;
  return v;
}

struct FaultCase {
  const char* name;
  CoreConfig config;
  std::uint32_t word;
  // Combined with the instruction's offset to give the faulting address, e.g. l32i at offset 4
  // from kData + 2 gives kData + 6.
  std::uint32_t a6;     // base address register of the access
  std::uint32_t cause;
  std::uint32_t vaddr;  // expected EXCVADDR (and exception_vaddr)
};

// Each case is one faulting instruction at kCode. With no vectors mapped, the core stops at the
// exception, and its accessors must agree with EXCCAUSE, EXCVADDR and EPC1.
TEST(XtensaExceptions, FaultsStopTheCoreWithCauseAndAddress) {
  const std::vector<FaultCase> cases = {
      {"byte load from word-only memory", CoreConfig::lx106(), enc::l8ui(5, 6, 1), kCode + 0x800, CAUSE_LOAD_STORE_ERROR, kCode + 0x801},
      {"byte store to word-only memory", CoreConfig::esp32(), enc::s8i(5, 6, 0), kCode + 0x800, CAUSE_LOAD_STORE_ERROR, kCode + 0x800},
      {"unaligned l32i on lx106", CoreConfig::lx106(), enc::l32i(5, 6, 4), kData + 2, CAUSE_ALIGNMENT, kData + 6},
      {"unaligned l16ui on lx106", CoreConfig::lx106(), 0x001652, kData + 1, CAUSE_ALIGNMENT, kData + 1},
      {"unaligned s32i.n on lx106", CoreConfig::lx106(), 0x0659, kData + 1, CAUSE_ALIGNMENT, kData + 1},
      {"store to read-only memory", CoreConfig::lx106(), enc::s32i(5, 6, 0), kRom, CAUSE_LOAD_STORE_ERROR, kRom},
      {"word store to read-only code memory", CoreConfig::lx106(), enc::s32i(5, 6, 0), kIrom + 4, CAUSE_LOAD_STORE_ERROR, kIrom + 4},
      {"bus refuses a load", CoreConfig::lx106(), enc::l32i(5, 6, 0), 0x70000000, CAUSE_LOAD_PROHIBITED, 0x70000000},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m(c.config);
    // The rest of code RAM is zero, which decodes as ILL, but the fault is raised before the core
    // gets there.
    m.put(kCode, {c.word});
    m.core.set_a(6, c.a6);
    // A marker value that a faulting load must not overwrite.
    m.core.set_a(5, 0x5555);
    ASSERT_EQ(m.core.run(1000), Stop::exception);
    EXPECT_EQ(m.core.exception_cause(), c.cause) << cause_name(m.core.exception_cause());
    EXPECT_EQ(m.core.exception_pc(), kCode);
    EXPECT_EQ(m.core.exception_vaddr(), c.vaddr);
    EXPECT_EQ(sr(m.core, kExccause), c.cause);
    EXPECT_EQ(sr(m.core, kExcvaddr), c.vaddr);
    EXPECT_EQ(sr(m.core, kEpc1), kCode);
    // PS bit 4 (0x10) is EXCM.
    EXPECT_TRUE(sr(m.core, kPs) & 0x10) << "PS.EXCM set";
    EXPECT_EQ(m.core.a(5), 0x5555u) << "a faulting load leaves its target alone";
    // The ROM was filled with rom[i] = i, so its first word still reading 0x03020100 shows the
    // store cases changed nothing.
    EXPECT_EQ(m.word(kRom) , 0x03020100u);
  }
}

// esp32 performs unaligned accesses byte by byte. Worked: a6 = kData + 2, so l32i reads kData +
// 6..9 = 33 44 55 66, giving 0x66554433. s32i writes AA BB CC DD at kData + 10, splitting across
// two words. l16ui at offset 2 reads 11 22, giving 0x2211.
TEST(XtensaExceptions, UnalignedAccessesArePerformedOnEsp32) {
  Machine m(CoreConfig::esp32());
  m.put_word(kData + 4, 0x44332211);
  m.put_word(kData + 8, 0x88776655);
  m.put(kCode, {enc::l32i(5, 6, 4), enc::s32i(7, 6, 8), 0x011682 /* l16ui a8, a6, 2 */, enc::kIll});
  m.core.set_a(6, kData + 2);
  m.core.set_a(7, 0xDDCCBBAA);
  m.run_to_ill();
  EXPECT_EQ(m.core.a(5), 0x66554433u);
  EXPECT_EQ(m.word(kData + 8), 0xBBAA6655u);
  EXPECT_EQ(m.word(kData + 12), 0x0000DDCCu);
  EXPECT_EQ(m.core.a(8), 0x2211u);
}

// 0x60000000 lies in no region and below RecordingBus::kFaultFrom, so the bus answers: 0x11223344
// for a word load and 0x44 for a byte load, and it records the store.
TEST(XtensaExceptions, BusSeesAccessesOutsideTheRegions) {
  Machine m;
  m.put(kCode, {enc::l32i(5, 6, 0), enc::s32i(5, 6, 4), enc::l8ui(7, 6, 1), enc::kIll});
  m.core.set_a(6, 0x60000000);
  m.run_to_ill();
  EXPECT_EQ(m.core.a(5), 0x11223344u);
  EXPECT_EQ(m.core.a(7), 0x44u);
  ASSERT_EQ(m.bus.stores.count(0x60000004), 1u);
  EXPECT_EQ(m.bus.stores[0x60000004].second, 0x11223344u);
}

// For a fetch fault, EXCVADDR and the exception PC are both the address being fetched.
TEST(XtensaExceptions, FetchFromUnmappedMemory) {
  Machine m;
  m.core.set_pc(0x50000000);
  ASSERT_EQ(m.core.run(1000), Stop::exception);
  EXPECT_EQ(m.core.exception_cause(), CAUSE_FETCH_ERROR);
  EXPECT_EQ(m.core.exception_pc(), 0x50000000u);
  EXPECT_EQ(m.core.exception_vaddr(), 0x50000000u);
  EXPECT_EQ(sr(m.core, kExcvaddr), 0x50000000u);
}

// kData is mapped but not executable, so fetching there faults with the same cause as unmapped
// memory.
TEST(XtensaExceptions, FetchFromDataMemoryIsAFetchError) {
  Machine m;
  m.core.set_pc(kData);
  ASSERT_EQ(m.core.run(1000), Stop::exception);
  EXPECT_EQ(m.core.exception_cause(), CAUSE_FETCH_ERROR);
}

TEST(XtensaExceptions, IllegalInstructionsAndSyscall) {
  struct Case {
    const char* name;
    CoreConfig config;
    std::uint32_t word;
    std::uint32_t cause;
  };
  const std::vector<Case> cases = {
      {"ill", CoreConfig::lx106(), 0x000000, CAUSE_ILLEGAL},
      {"ill.n", CoreConfig::lx106(), 0xf06d, CAUSE_ILLEGAL},
      {"reserved op0 14", CoreConfig::lx106(), 0x00000e, CAUSE_ILLEGAL},
      {"entry on lx106", CoreConfig::lx106(), 0x004136, CAUSE_ILLEGAL},
      {"quou on lx106", CoreConfig::lx106(), 0xc25340, CAUSE_ILLEGAL},
      {"rsr of a missing register", CoreConfig::lx106(), enc::rsr(72, 5), CAUSE_ILLEGAL},
      {"wsr of a read-only register", CoreConfig::lx106(), enc::wsr(235, 5), CAUSE_ILLEGAL},
      {"simcall", CoreConfig::esp32(), 0x005100, CAUSE_ILLEGAL},
      {"syscall", CoreConfig::lx106(), 0x005000, CAUSE_SYSCALL},
      {"quou by zero", CoreConfig::esp32(), 0xc25340, CAUSE_DIVIDE_BY_ZERO},
      {"rems by zero", CoreConfig::esp32(), 0xf25340, CAUSE_DIVIDE_BY_ZERO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m(c.config);
    m.put(kCode, {c.word});
    // a4 is the divisor of the quou and rems words, so on esp32 they divide by zero; on lx106 quou
    // is illegal before any division.
    m.core.set_a(4, 0);
    ASSERT_EQ(m.core.run(1000), Stop::exception);
    EXPECT_EQ(m.core.exception_cause(), c.cause);
    // EPC points at the faulting instruction itself, including SYSCALL, so a handler must step
    // past it.
    EXPECT_EQ(m.core.exception_pc(), kCode) << "EPC is the faulting instruction";
    EXPECT_EQ(sr(m.core, kEpc1), kCode);
  }
}

// The vector offsets differ per configuration: 0x30/0x50 on lx106 and 0x300/0x340 on esp32. PS bit
// 0x20 selects the user-mode vector.
TEST(XtensaExceptions, VectorRunsWhenItHasCode) {
  struct Case {
    CoreConfig config;
    std::uint32_t kernel, user;
  };
  for (const Case& c : {Case{CoreConfig::lx106(), 0x30, 0x50}, Case{CoreConfig::esp32(), 0x300, 0x340}}) {
    SCOPED_TRACE(c.config.name);
    for (const bool user_mode : {false, true}) {
      Machine m(c.config);
      m.map_vectors();
      // The handler skips the faulting SYSCALL and returns.
      const std::uint32_t vector = kVectors + (user_mode ? c.user : c.kernel);
      // The handler adds 3 to EPC1, the length of SYSCALL, so RFE resumes at the movi.
      m.put(vector, {enc::rsr(177, 2), enc::addi(2, 2, 3), enc::wsr(177, 2), enc::kRfe});
      const std::uint32_t end = m.put(kCode, {0x005000 /* syscall */, enc::movi(3, 7)});
      m.put(end, {enc::kIll});
      m.core.write_sr(kPs, user_mode ? 0x20 : 0);
      // The ILL at the end vectors too and loops: stop on budget and look at the state.
      m.core.run(60);
      EXPECT_EQ(m.core.a(3), 7u) << "returned past the SYSCALL";
      EXPECT_EQ(sr(m.core, kExccause), CAUSE_ILLEGAL) << "then the ILL raised its own exception";
      const std::uint32_t last = m.core.recent_pcs().back();
      // 0x400 covers both configurations' vector offsets, so the last PC lies somewhere in the
      // vector code.
      EXPECT_TRUE(last >= kVectors && last < kVectors + 0x400) << std::hex << last;
    }
  }
}

// The kernel vector's ILL is raised with EXCM still set, so it becomes a double exception at
// offset 0x70, which faults again. EPC1 keeps the first fault, and DEPC takes each later one.
TEST(XtensaExceptions, DoubleExceptionWritesDepcNotEpc1) {
  Machine m;
  m.map_vectors();
  m.put(kVectors + 0x30, {enc::kIll});  // kernel vector itself faults
  m.put(kVectors + 0x70, {enc::kIll});  // double vector faults again (EXCM still set)
  m.put(kCode, {enc::kIll});
  m.core.run(10);
  EXPECT_EQ(sr(m.core, kEpc1), kCode);
  EXPECT_EQ(sr(m.core, kDepc), kVectors + 0x70) << "the double vector's own ILL was the last double exception";
  // VECBASE placed so the kernel vector is code but the double vector is not: the core
  // stops at the second fault.
  Machine n;
  // vecbase = 0x4010FFC0. The kernel vector at +0x30 = 0x4010FFF0 is the last word of code RAM,
  // while the double vector at +0x70 = 0x40110030 lies past its end and is unmapped.
  const std::uint32_t vecbase = kCode + 0x10000 - 0x40;
  // Register 231 sets VECBASE in place of map_vectors.
  n.core.write_sr(231, vecbase);
  n.put(vecbase + 0x30, {enc::kIll});
  n.put(kCode, {enc::kIll});
  ASSERT_EQ(n.core.run(10), Stop::exception);
  EXPECT_EQ(n.core.exception_cause(), CAUSE_ILLEGAL);
  EXPECT_EQ(n.core.exception_pc(), vecbase + 0x30);
  EXPECT_EQ(sr(n.core, kDepc), vecbase + 0x30);
  EXPECT_EQ(sr(n.core, kEpc1), kCode);
}

// BREAK raises CAUSE_DEBUG at its own PC, and DEBUGCAUSE is expected to read 0x08.
TEST(XtensaExceptions, BreakIsADebugException) {
  Machine m;
  m.put(kCode, {0x0041f0});  // break 1, 15
  ASSERT_EQ(m.core.run(100), Stop::exception);
  EXPECT_EQ(m.core.exception_cause(), CAUSE_DEBUG);
  EXPECT_EQ(m.core.exception_pc(), kCode);
  std::uint32_t debugcause = 0;
  m.core.read_sr(233, debugcause);
  EXPECT_EQ(debugcause, 0x08u);
  // With a level-2 vector the core runs it with EPC2/EPS2 saved.
  Machine v;
  v.map_vectors();
  // The level-2 vector at offset 0x10 holds an ILL, so the run stops inside it and the saved state
  // can be read.
  v.put(kVectors + 0x10, {enc::kIll});
  v.put(kCode, {0xf52d});  // break.n 5
  v.core.run(100);
  std::uint32_t epc2 = 0, eps2 = 0, ps = 0;
  v.core.read_sr(178, epc2);
  v.core.read_sr(194, eps2);
  v.core.read_sr(kPs, ps);
  EXPECT_EQ(epc2, kCode);
  // PS was written as 0 in the Machine constructor, and EPS2 holds that value.
  EXPECT_EQ(eps2, 0u);
  // 0x12 is EXCM (0x10) together with interrupt level 2.
  EXPECT_EQ(ps & 0x1F, 0x12u);
}

}  // namespace
}  // namespace tovask::xtensa::test
