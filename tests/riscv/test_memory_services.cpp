// What the core tells and keeps for the board about memory: one buffer mapped both as data
// and as code (a store through the data address is seen by the code at once), and the count
// of stores that changed RAM away from the stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine.h"

namespace tovask::riscv::test {
namespace {

using namespace enc;

constexpr std::uint32_t kSramData = 0x3FCA0000, kSramCode = 0x403A0000;

// The test machine plus one SRAM seen at kSramData and, executable, at kSramCode.
struct AliasedMachine : Machine {
  AliasedMachine() : sram(0x1000) {
    core.map(Region{.base = kSramData, .size = 0x1000, .host = sram.data(), .writable = true, .code_alias = kSramCode});
    core.map(Region{.base = kSramCode, .size = 0x1000, .host = sram.data(), .executable = true});
  }
  void place(std::uint32_t offset, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t w : words) {
      for (unsigned i = 0; i < 4; ++i) sram[offset++] = static_cast<std::uint8_t>(w >> (8 * i));
    }
  }
  std::vector<std::uint8_t> sram;
};

TEST(RiscvMemoryServices, CodeRewrittenThroughItsDataAliasRunsAsRewritten) {
  for (std::uint32_t offset : {0x000u, 0x800u, 0xFF8u}) {
    SCOPED_TRACE(offset);
    AliasedMachine m;
    // The routine: a0 = 1 ; ebreak.
    m.place(offset, {addi(10, 0, 1), kEbreak});
    const auto [hi, lo] = li(11, kSramCode + offset);
    const auto [dhi, dlo] = li(12, kSramData + offset);
    const auto [nhi, nlo] = li(13, addi(10, 0, 2));
    const auto [shi, slo] = li(14, kSramData + (offset ^ 0x400));
    m.put(kCode, {hi, lo, jalr(1, 11, 0)});
    EXPECT_EQ(m.run_to_ebreak(), kSramCode + offset + 4);
    EXPECT_EQ(m.core.x(10), 1u);
    // A store elsewhere in the SRAM first (the fast path's region), then the rewrite through
    // the data address, no FENCE.I, and the routine again.
    m.put(kCode + 0x40, {shi, slo, sw(13, 14, 0), dhi, dlo, nhi, nlo, sw(13, 12, 0), jalr(1, 11, 0)});
    m.core.set_pc(kCode + 0x40);
    EXPECT_EQ(m.run_to_ebreak(), kSramCode + offset + 4);
    EXPECT_EQ(m.core.x(10), 2u);
  }
}

TEST(RiscvMemoryServices, InvalidateThroughTheDataAddressDropsTheCode) {
  AliasedMachine m;
  m.place(0x100, {addi(10, 0, 1), kEbreak});
  const auto [hi, lo] = li(11, kSramCode + 0x100);
  m.put(kCode, {hi, lo, jalr(1, 11, 0)});
  m.run_to_ebreak();
  // The host (a ROM function filling a buffer) changes the bytes and says so by data address.
  m.place(0x100, {addi(10, 0, 3)});
  m.core.invalidate(kSramData + 0x100, 4);
  m.core.set_pc(kCode);
  m.run_to_ebreak();
  EXPECT_EQ(m.core.x(10), 3u);
}

TEST(RiscvMemoryServices, OnlyStoresThatChangeRamAwayFromTheStackCount) {
  Machine m;
  const auto [dhi, dlo] = li(12, kData + 0x100);
  const auto [shi, slo] = li(2, kData + 0x8000);  // sp
  m.put(kCode, {dhi, dlo, shi, slo, addi(13, 0, 5),
                sw(13, 12, 0),    // changes: counts
                sw(13, 12, 0),    // the same value again: does not
                sw(13, 2, -16),   // a frame below sp: does not
                sw(0, 12, 4),     // changes (the power-on contents are not 0 here)
                kEbreak});
  m.put_word(kData + 0x104, 0xFFFFFFFF);
  m.run_to_ebreak();
  EXPECT_EQ(m.core.memory_changes(), 2u);
}

}  // namespace
}  // namespace tovask::riscv::test
