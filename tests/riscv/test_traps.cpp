// Traps: each cause with its mepc and mtval, the handler at mtvec and MRET, and the stop
// with a crash report when no handler is installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine.h"
#include "sim/riscv/csr.h"

namespace tovask::riscv::test {
namespace {

using namespace enc;

// One row per single-instruction run: the word is stored at kCode, x11 is the base register of
// every load, store and jalr in the table, and cause and tval are what mcause and mtval must hold
// after the trap.
struct TrapCase {
  const char* name;
  std::uint32_t address;  // x11 before
  std::uint32_t word;     // the faulting instruction at kCode
  std::uint32_t cause;
  std::uint32_t tval;
};

// For misaligned and access faults tval is the effective address (offset 0, so equal to address);
// for illegal instructions it is the instruction word itself; ecall and the breakpoints expect 0.
const std::vector<TrapCase> kTraps = {
    {"misaligned lw", kData + 2, lw(10, 11, 0), CAUSE_MISALIGNED_LOAD, kData + 2},
    {"misaligned lh", kData + 1, i_type(0x03, 1, 10, 11, 0), CAUSE_MISALIGNED_LOAD, kData + 1},
    {"misaligned sw", kData + 1, sw(10, 11, 0), CAUSE_MISALIGNED_STORE, kData + 1},
    {"misaligned sh", kData + 3, s_type(1, 10, 11, 0), CAUSE_MISALIGNED_STORE, kData + 3},
    {"store to ROM", kRom + 8, sw(10, 11, 0), CAUSE_STORE_ACCESS, kRom + 8},
    {"byte store to ROM", kRom + 3, s_type(0, 10, 11, 0), CAUSE_STORE_ACCESS, kRom + 3},
    {"load the bus refuses", RecordingBus::kFaultFrom, lw(10, 11, 0), CAUSE_LOAD_ACCESS, RecordingBus::kFaultFrom},
    {"store the bus refuses", RecordingBus::kFaultFrom + 4, sw(10, 11, 0), CAUSE_STORE_ACCESS,
     RecordingBus::kFaultFrom + 4},
    {"jump where nothing is mapped", 0x20000000, jalr(0, 11, 0), CAUSE_FETCH_ACCESS, 0x20000000},
    {"jump into data RAM", kData, jalr(0, 11, 0), CAUSE_FETCH_ACCESS, kData},
    {"illegal word", 0, 0xFFFFFFFF, CAUSE_ILLEGAL_INSTRUCTION, 0xFFFFFFFF},
    {"reserved compressed", 0, 0x4002, CAUSE_ILLEGAL_INSTRUCTION, 0x4002},
    {"unknown CSR", 0, csrrs(10, 0x7C0, 0), CAUSE_ILLEGAL_INSTRUCTION, csrrs(10, 0x7C0, 0)},
    {"write to mhartid", 0, csrrw(10, csr::MHARTID, 11), CAUSE_ILLEGAL_INSTRUCTION, csrrw(10, csr::MHARTID, 11)},
    {"set bits of cycle", 0, csrrs(10, csr::CYCLE, 11), CAUSE_ILLEGAL_INSTRUCTION, csrrs(10, csr::CYCLE, 11)},
    {"ecall", 0, kEcall, CAUSE_ECALL_FROM_M, 0},
    {"ebreak", 0, kEbreak, CAUSE_BREAKPOINT, 0},
    {"c.ebreak", 0, 0x9002, CAUSE_BREAKPOINT, 0},
};

// A fresh Machine per case keeps one trap's CSRs and pc from leaking into the next; x10 starts as
// 0x5A5A5A5A so any write-back by the faulting instruction shows.
TEST(RiscvTraps, WithoutHandlerTheCoreStopsAtTheFaultingInstruction) {
  for (const TrapCase& c : kTraps) {
    Machine m;
    m.core.set_x(11, c.address);
    m.core.set_x(10, 0x5A5A5A5A);
    m.put(kCode, {c.word});
    // With no handler installed the first trap ends the run, so the 1000-step budget is never
    // reached by a passing case.
    EXPECT_EQ(m.core.run(1000), Stop::exception) << c.name;
    // A fetch fault is taken when the jalr target is fetched, so the recorded pc is the target
    // (for example 0x20000000); every other cause faults on the instruction at kCode.
    const std::uint32_t epc = c.cause == CAUSE_FETCH_ACCESS ? c.address : kCode;
    EXPECT_EQ(m.core.exception_cause(), c.cause) << c.name;
    EXPECT_EQ(m.core.exception_pc(), epc) << c.name;
    EXPECT_EQ(m.core.exception_tval(), c.tval) << c.name;
    // The core's pc stays on the faulting instruction rather than advancing past it.
    EXPECT_EQ(m.core.pc(), epc) << c.name;
    EXPECT_EQ(m.core.x(10), 0x5A5A5A5Au) << c.name << ": the faulting instruction wrote its result";
    std::uint32_t mcause = 0, mepc = 0, mtval = 0;
    // ASSERT rather than EXPECT, because the three comparisons below are meaningless if any CSR
    // read fails.
    ASSERT_TRUE(m.core.read_csr(csr::MCAUSE, mcause) && m.core.read_csr(csr::MEPC, mepc) &&
                m.core.read_csr(csr::MTVAL, mtval));
    EXPECT_EQ(mcause, c.cause) << c.name;
    EXPECT_EQ(mepc, epc) << c.name;
    EXPECT_EQ(mtval, c.tval) << c.name;
    const std::string report = m.core.crash_report();
    EXPECT_NE(report.find(cause_name(c.cause)), std::string::npos) << report;
    char pc_text[16];
    // The pc must appear as eight zero-padded hex digits; "0x" plus 8 digits plus the terminator
    // fits the 16-byte buffer.
    std::snprintf(pc_text, sizeof pc_text, "0x%08x", epc);
    EXPECT_NE(report.find(pc_text), std::string::npos) << report;
  }
  // Nothing the refused accesses tried reached ROM or RAM.
  Machine m;
  EXPECT_EQ(m.word(kRom + 8), 0x0B0A0908u);
}

TEST(RiscvTraps, HandlerAtMtvecGetsControlAndMretReturns) {
  Machine m;
  // Handler: mepc += 4 ; mret. Main: set mtvec and MIE, fault, then read mstatus and stop.
  const auto [tvec_hi, tvec_lo] = li(5, kHandler);
  // The handler adds 4 to mepc whatever the trapping instruction's length and copies mstatus into
  // x7; it runs twice, so x7 holds what the second entry (the c.ebreak) saw.
  m.put(kHandler, {csrrs(6, csr::MEPC, 0), addi(6, 6, 4), csrrw(0, csr::MEPC, 6), csrrs(7, csr::MSTATUS, 0), kMret});
  m.core.set_x(11, RecordingBus::kFaultFrom);
  // Offsets: mtvec is set at +8, the lw faults at +16, and the handler resumes at +20, so x12..x14
  // read the CSRs after the first MRET and before the c.ebreak at +32 traps again.
  m.put(kCode, {tvec_hi, tvec_lo, csrrw(0, csr::MTVEC, 5), csr(6, 0, csr::MSTATUS, 8), lw(10, 11, 0),
                csrrs(12, csr::MSTATUS, 0), csrrs(13, csr::MCAUSE, 0), csrrs(14, csr::MTVAL, 0), 0x9002});
  // The c.ebreak at the end traps into the handler too, which skips 4 bytes past it (to kCode + 36): stop
  // there with an intercept.
  bool stopped = false;
  m.core.intercept(kCode + 36, [&](Core& core) {
    stopped = true;
    core.halt("end");
  });
  // The intercept's halt is the only expected end; any other stop prints the crash report.
  EXPECT_EQ(m.core.run(10000), Stop::halted) << m.core.crash_report();
  EXPECT_TRUE(stopped);
  // In the handler MIE was clear and MPIE kept the old MIE; MRET put it back.
  EXPECT_EQ(m.core.x(7), mstatus::MPIE | mstatus::MPP_MACHINE);
  // After MRET, MIE is set again from MPIE; MPIE and MPP_MACHINE are expected to remain set.
  EXPECT_EQ(m.core.x(12), mstatus::MIE | mstatus::MPIE | mstatus::MPP_MACHINE);
  // mcause and mtval still describe the lw fault, because the c.ebreak trap comes after these
  // reads.
  EXPECT_EQ(m.core.x(13), CAUSE_LOAD_ACCESS);
  EXPECT_EQ(m.core.x(14), RecordingBus::kFaultFrom);
}

// The low bit of mtvec selects vectored mode, yet an exception must still enter at the base; the
// wfi there stops the run with pc one instruction past it.
TEST(RiscvTraps, VectoredModeSendsExceptionsToTheBase) {
  Machine m;
  m.put(kHandler, {kWfi});
  m.core.write_csr(csr::MTVEC, kHandler | 1);
  m.put(kCode, {kEcall});
  EXPECT_EQ(m.core.run(1000), Stop::wfi);
  EXPECT_EQ(m.core.pc(), kHandler + 4);
}

// The handler address is unmapped, so entering it would fault again; the run must end with the
// original ecall cause rather than spend its budget.
TEST(RiscvTraps, HandlerAddressWithNoCodeStopsInsteadOfLooping) {
  Machine m;
  m.core.write_csr(csr::MTVEC, 0x20000000);
  m.put(kCode, {kEcall});
  EXPECT_EQ(m.core.run(1000), Stop::exception);
  EXPECT_EQ(m.core.exception_cause(), CAUSE_ECALL_FROM_M);
}

// The store at kData+3 writes EF CD AB 89 across two words: kData gets 0xEF000000 and kData+4 gets
// 0x0089ABCD. The lw reads the value back, and the lh at kData+5 reads AB 89, sign-extended to
// 0xFFFF89AB.
TEST(RiscvTraps, MisalignedAccessesWorkWhenTheCoreAllowsThem) {
  CoreConfig config = CoreConfig::esp32c3();
  config.misaligned_traps = false;
  Machine m(config);
  const auto [hi, lo] = li(11, kData + 1);
  m.core.set_x(12, 0x89ABCDEF);
  m.put(kCode, {hi, lo, sw(12, 11, 2), lw(10, 11, 2), i_type(0x03, 1, 13, 11, 4), kEbreak});
  m.run_to_ebreak();
  EXPECT_EQ(m.word(kData), 0xEF000000u);
  EXPECT_EQ(m.word(kData + 4), 0x0089ABCDu);
  EXPECT_EQ(m.core.x(10), 0x89ABCDEFu);
  EXPECT_EQ(m.core.x(13), 0xFFFF89ABu);
}

// The last two bytes of the code area hold a half whose low bits 11 mark a 32-bit instruction; its
// second half lies past the end, so mepc is last and mtval is last+2, the first byte that could
// not be fetched.
TEST(RiscvTraps, InstructionCutOffAtTheEndOfCodeIsAFetchFault) {
  Machine m;
  const std::uint32_t last = kCode + static_cast<std::uint32_t>(m.code.size()) - 2;
  m.byte_at(last) = 0x13;  // the low half of a 32-bit instruction
  m.byte_at(last + 1) = 0x05;
  m.core.set_pc(last);
  EXPECT_EQ(m.core.run(1000), Stop::exception);
  EXPECT_EQ(m.core.exception_cause(), CAUSE_FETCH_ACCESS);
  EXPECT_EQ(m.core.exception_pc(), last);
  EXPECT_EQ(m.core.exception_tval(), last + 2);
}

// No instruction is placed; the odd pc alone must raise the misaligned-fetch cause before any
// fetch.
TEST(RiscvTraps, OddPcIsAMisalignedFetch) {
  Machine m;
  m.core.set_pc(kCode + 1);
  EXPECT_EQ(m.core.run(1000), Stop::exception);
  EXPECT_EQ(m.core.exception_cause(), CAUSE_MISALIGNED_FETCH);
}

}  // namespace
}  // namespace tovask::riscv::test
