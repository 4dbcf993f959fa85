// Each compiled program on the emulated core and on QEMU's virt machine: both reach `done`
// with the same x1..x31 and the same result area, trap log and trap save area. A few results
// are also checked against what the instruction set defines, so a fault shared with QEMU (or
// a missing QEMU) still shows.

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "sim/riscv/core.h"
#include "support/program_run.h"
#include "tests/support/required_tool.h"

namespace tovask::riscv_test {
namespace {

struct Program {
  const char* name;            // ELF file name without ".elf"
  bool misaligned_traps = true;
};

void PrintTo(const Program& p, std::ostream* out) { *out << p.name; }

const std::vector<Program> kPrograms = {
    {"arith-Os"},  {"arith-O2"},  {"muldiv-Os"},     {"muldiv-O2"}, {"memory-Os"}, {"memory-O2"},
    {"control-Os"}, {"control-O2"}, {"compressed"}, {"csr"},       {"traps"},
    // QEMU does misaligned accesses in hardware: compared with the core configured alike.
    {"misaligned", false},
};

std::string path_of(const Program& p) { return std::string(TOVASK_RISCV_PROGRAM_DIR) + "/" + p.name + ".elf"; }

std::string hex(std::uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

class RiscvProgramTest : public ::testing::TestWithParam<Program> {};

TEST_P(RiscvProgramTest, CoreAgreesWithQemu) {
  const Program& program = GetParam();
  const ProgramRun core = run_on_core(path_of(program), program.misaligned_traps);
  ASSERT_TRUE(core.reached) << core.error;
  const std::optional<std::string> qemu = find_qemu_riscv32();
  if (!qemu) {
    TOVASK_REQUIRED_TOOL_MISSING("qemu-system-riscv32 is not installed (Debian package qemu-system-misc)");
  }
  const ProgramRun reference = run_in_qemu(*qemu, path_of(program));
  ASSERT_TRUE(reference.reached) << reference.error;
  for (unsigned i = 1; i < 32; ++i) {
    EXPECT_EQ(hex(core.x[i]), hex(reference.x[i])) << "x" << i << " at done";
  }
  for (unsigned i = 0; i < kCompareWords; ++i) {
    EXPECT_EQ(hex(core.memory[i]), hex(reference.memory[i]))
        << (i < kResultWords ? "result word " : "trap area word ") << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, RiscvProgramTest, ::testing::ValuesIn(kPrograms), [](const auto& param_info) {
  std::string name = param_info.param.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
});

TEST(RiscvProgram, TrapsAreLoggedWithCauseAddressAndValue) {
  const ProgramRun core = run_on_core(std::string(TOVASK_RISCV_PROGRAM_DIR) + "/traps.elf", true);
  ASSERT_TRUE(core.reached) << core.error;
  struct Expected {
    const char* what;
    std::uint32_t cause;
    std::uint32_t tval;  // checked when `check_tval`
    bool check_tval;
  };
  const std::vector<Expected> expected = {
      {"illegal word", 2, 0xFFFFFFFF, true},    {"illegal compressed zero", 2, 0, true},
      {"ebreak", 3, 0, true},                   {"c.ebreak", 3, 0, true},
      {"ecall", 11, 0, true},                   {"load from nothing", 5, 0x00200004, true},
      {"store to nothing", 7, 0x00200007, true}, {"jump to nothing", 1, 0x00200000, true},
      {"unknown CSR", 2, 0, false},             {"write to mhartid", 2, 0, false},
      {"set bits of cycle", 2, 0, false},
  };
  const unsigned log = (kTrapLog - kResults) / 4;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(core.memory[log + 3 * i], expected[i].cause) << expected[i].what;
    if (expected[i].check_tval) {
      EXPECT_EQ(hex(core.memory[log + 3 * i + 2]), hex(expected[i].tval)) << expected[i].what;
    }
  }
  EXPECT_EQ(core.memory[log + 3 * expected.size()], 0u) << "a trap more than the program has";
}

TEST(RiscvProgram, DivisionResultsAreTheDefinedOnes) {
  const ProgramRun core = run_on_core(std::string(TOVASK_RISCV_PROGRAM_DIR) + "/muldiv-O2.elf", true);
  ASSERT_TRUE(core.reached) << core.error;
  // Rows of 5 words (mix, div, divu, rem, remu) for each pair of kValues in muldiv.c:
  // index 1 is 1, 3 is 0xFFFFFFFF, 4 is 0x80000000, 0 is 0.
  const auto row = [&](unsigned i, unsigned j) { return &core.memory[(i * 8 + j) * 5]; };
  const std::uint32_t* by_zero = row(1, 0);
  EXPECT_EQ(by_zero[1], 0xFFFFFFFFu);
  EXPECT_EQ(by_zero[2], 0xFFFFFFFFu);
  EXPECT_EQ(by_zero[3], 1u);
  EXPECT_EQ(by_zero[4], 1u);
  const std::uint32_t* overflow = row(4, 3);
  EXPECT_EQ(overflow[1], 0x80000000u);
  EXPECT_EQ(overflow[2], 0u);
  EXPECT_EQ(overflow[3], 0u);
  EXPECT_EQ(overflow[4], 0x80000000u);
}

}  // namespace
}  // namespace tovask::riscv_test
