// CSRs: the read-modify-write forms, which writes are dropped or legalised, and the counters.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine.h"
#include "sim/riscv/csr.h"

namespace tovask::riscv::test {
namespace {

using namespace enc;

TEST(RiscvCsr, ReadModifyWriteForms) {
  Machine m;
  m.core.set_x(11, 0xF0);
  m.core.set_x(12, 0x3C);
  m.put(kCode, {
                   csrrw(10, csr::MSCRATCH, 11),  // a0 = 0, mscratch = 0xF0
                   csrrs(13, csr::MSCRATCH, 12),  // a3 = 0xF0, mscratch = 0xFC
                   csrrc(14, csr::MSCRATCH, 11),  // a4 = 0xFC, mscratch = 0x0C
                   csr(5, 15, csr::MSCRATCH, 31),  // csrrwi: a5 = 0x0C, mscratch = 31
                   csr(6, 16, csr::MSCRATCH, 0),   // csrrsi 0: reads only
                   csr(7, 17, csr::MSCRATCH, 1),   // csrrci: mscratch = 30
                   csrrw(11, csr::MSCRATCH, 11),   // rd = rs1: the old value lands, the register's value was written
                   kEbreak,
               });
  m.run_to_ebreak();
  EXPECT_EQ(m.core.x(10), 0u);
  EXPECT_EQ(m.core.x(13), 0xF0u);
  EXPECT_EQ(m.core.x(14), 0xFCu);
  EXPECT_EQ(m.core.x(15), 0x0Cu);
  EXPECT_EQ(m.core.x(16), 31u);
  EXPECT_EQ(m.core.x(17), 31u);
  EXPECT_EQ(m.core.x(11), 30u);
  std::uint32_t v = 0;
  ASSERT_TRUE(m.core.read_csr(csr::MSCRATCH, v));
  EXPECT_EQ(v, 0xF0u);
}

TEST(RiscvCsr, ReadOnlyCsrsReadWithoutWriting) {
  Machine m;
  // csrrs with rs1 = x0 and csrrsi with 0 do not write, so they may name read-only CSRs.
  m.put(kCode, {csrrs(10, csr::MHARTID, 0), csr(6, 11, csr::MISA, 0), csr(6, 12, csr::CYCLE, 0), kEbreak});
  m.run_to_ebreak();
  EXPECT_EQ(m.core.x(10), 0u);
  EXPECT_EQ(m.core.x(11), 0x40001104u);  // RV32 with I, M, C
  EXPECT_EQ(m.core.x(12), 2u);           // two instructions before it
}

TEST(RiscvCsr, WritesAreLegalised) {
  struct Legal {
    unsigned number;
    std::uint32_t written, read;
  };
  const std::vector<Legal> cases = {
      {csr::MSTATUS, 0xFFFFFFFF, mstatus::MIE | mstatus::MPIE | mstatus::MPP_MACHINE},
      {csr::MSTATUS, 0, mstatus::MPP_MACHINE},
      {csr::MEPC, 0x40380003, 0x40380002},
      {csr::MTVEC, 0x40380101, 0x40380101},
      {csr::MTVEC, 0x40380102, 0},  // a reserved mode: ignored
      {csr::MISA, 0, 0x40001104},
      {csr::MIE, 0xFFFFFFFF, 0x888},
      {csr::MIP, 0xFFFFFFFF, 0},
  };
  for (const Legal& c : cases) {
    Machine m;
    EXPECT_TRUE(m.core.write_csr(c.number, c.written));
    std::uint32_t v = 0;
    ASSERT_TRUE(m.core.read_csr(c.number, v));
    EXPECT_EQ(v, c.read) << std::hex << c.number << " written 0x" << c.written;
  }
}

TEST(RiscvCsr, CountersCountOnFromWhatWasWritten) {
  Machine m;
  EXPECT_TRUE(m.core.write_csr(csr::MCYCLE, 0xFFFFFFFF));
  EXPECT_TRUE(m.core.write_csr(csr::MCYCLEH, 7));
  EXPECT_TRUE(m.core.write_csr(csr::MINSTRET, 100));
  // nop ; nop ; lw (2 cycles) ; read counters
  m.put_word(kData, 0);
  const auto [hi, lo] = li(11, kData);
  m.put(kCode, {hi, lo, lw(0, 11, 0), csrrs(10, csr::CYCLE, 0), csrrs(12, csr::CYCLEH, 0), csrrs(13, csr::INSTRET, 0),
                csrrs(14, csr::MINSTRETH, 0), kEbreak});
  m.run_to_ebreak();
  // 0x7_FFFFFFFF + lui, addi, lw (2 cycles) = 0x8_00000003; the counters show what came
  // before the reading instruction.
  EXPECT_EQ(m.core.x(10), 3u);
  EXPECT_EQ(m.core.x(12), 8u);
  EXPECT_EQ(m.core.x(13), 100u + 5);
  EXPECT_EQ(m.core.x(14), 0u);
  EXPECT_FALSE(m.core.write_csr(csr::CYCLE, 0));
  EXPECT_FALSE(m.core.write_csr(0x7C0, 0));
}

TEST(RiscvCsr, CounterWrittenByAnInstructionReadsBackWhatWasWritten) {
  Machine m;
  m.core.set_x(11, 1000);
  m.put(kCode, {csrrw(0, csr::MINSTRET, 11), csrrs(10, csr::MINSTRET, 0), csrrw(0, csr::MCYCLE, 11),
                csrrs(12, csr::MCYCLE, 0), kEbreak});
  m.run_to_ebreak();
  EXPECT_EQ(m.core.x(10), 1000u);
  EXPECT_EQ(m.core.x(12), 1000u);
}

}  // namespace
}  // namespace tovask::riscv::test
