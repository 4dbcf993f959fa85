// The lx106's exceptions, a software interrupt and special-register corners
// (system/system.S) on the emulated core: each lands in the right vector with the cause,
// EPC and EXCVADDR the instruction set defines, and the whole log and the computed values
// equal QEMU's lx106.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/image/elf_file.h"
#include "support/core_run.h"
#include "support/qemu_run.h"
#include "tests/support/required_tool.h"

namespace tovask::xtensa_test {
namespace {

constexpr std::uint32_t kLog = 0x3FFE0000;
constexpr unsigned kWords = 256;        // the log, then the computed values from word 128
constexpr unsigned kValues = 128;
constexpr std::uint32_t kData = 0x3FFE8100;

std::string program_path() { return std::string(TOVASK_XTENSA_PROGRAM_DIR) + "/system.elf"; }

std::string hex(std::uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

CoreRunResult run_system_on_core(const ELFFile& image) {
  CoreRunRequest request{tovask::xtensa::CoreConfig::lx106(), lx106_program_memory(), image.symbol("done"), kLog,
                         kWords};
  return run_on_core(image, request);
}

struct Record {
  std::uint32_t vector, cause, pc, address, ps;
};

std::vector<Record> records_of(const std::vector<std::uint32_t>& words) {
  std::vector<Record> records;
  for (unsigned at = 0; at + 5 <= kValues && words[at] != 0; at += 5) {
    records.push_back({words[at], words[at + 1], words[at + 2], words[at + 3], words[at + 4]});
  }
  return records;
}

TEST(SystemProgram, ExceptionsReachTheirVectorsWithCauseAndAddress) {
  const ELFFile image(program_path(), ELFFile::Detail::everything);
  CoreRunResult core = run_system_on_core(image);
  ASSERT_TRUE(core.reached) << core.error;
  std::vector<Record> log = records_of(core.memory);

  struct Expected {
    const char* what;
    std::uint32_t vector;  // 5 user, 3 kernel, 2 debug (level 2), 7 double
    std::uint32_t cause;   // EXCCAUSE; DEBUGCAUSE for the debug vector
    std::uint32_t address; // EXCVADDR, checked when not 0
    std::uint32_t ps;      // PS inside the handler
  };
  const std::vector<Expected> expected = {
      {"ill", 5, 0, 0, 0x30},
      {"ill.n", 5, 0, 0, 0x30},
      {"entry", 5, 0, 0, 0x30},
      {"retw.n", 5, 0, 0, 0x30},
      {"callx8", 5, 0, 0, 0x30},
      {"quou", 5, 0, 0, 0x30},
      {"muluh", 5, 0, 0, 0x30},
      {"sext", 5, 0, 0, 0x30},
      {"loop", 5, 0, 0, 0x30},
      {"rsr windowbase", 5, 0, 0, 0x30},
      {"op0 14", 5, 0, 0, 0x30},
      {"syscall", 5, 1, 0, 0x30},
      {"l32i at +2", 5, 9, kData + 2, 0x30},
      {"l32i.n at +3", 5, 9, kData + 3, 0x30},
      {"s32i at +1", 5, 9, kData + 1, 0x30},
      {"s32i.n at +2", 5, 9, kData + 2, 0x30},
      {"l16ui at +1", 5, 9, kData + 1, 0x30},
      {"l16si at +3", 5, 9, kData + 3, 0x30},
      {"s16i at +1", 5, 9, kData + 1, 0x30},
      {"break 1, 15", 2, 0x08, 0, 0x32},
      {"break.n 5", 2, 0x10, 0, 0x32},
      {"syscall, kernel mode", 3, 1, 0, 0x10},
      {"syscall with EXCM set", 7, 1, 0, 0x30},
      {"software interrupt once unmasked", 5, 4, 0, 0x30},
  };
  ASSERT_EQ(log.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& want = expected[i];
    EXPECT_EQ(log[i].vector, want.vector) << want.what;
    EXPECT_EQ(log[i].cause, want.cause) << want.what;
    if (want.address != 0) {
      EXPECT_EQ(hex(log[i].address), hex(want.address)) << want.what;
    }
    EXPECT_EQ(hex(log[i].ps), hex(want.ps)) << want.what;
    if (i > 0) {
      EXPECT_GT(log[i].pc, log[i - 1].pc) << want.what << ": the reported PC is not the faulting instruction";
    }
  }

  // The interrupt is taken right after the RSIL that unmasked it.
  EXPECT_EQ(hex(log.back().pc), hex(image.symbol("after_rsil")));

  // Values docs/xtensa-isa.md fixes (§3, §4): INTERRUPT shows the pending software interrupt and is clear after
  // INTCLEAR; SAR after SSL 0, SLL by 32, SRL/SRA by 32, SAR keeps six bits, NSA/NSAU of 0,
  // absolute literals.
  const std::vector<std::uint32_t>& all = core.memory;
  EXPECT_EQ(hex(all[kValues + 2]), "0x80");
  EXPECT_EQ(all[kValues + 3], 0u);
  const std::uint32_t* v = all.data() + 2;  // past the interrupt words
  EXPECT_EQ(v[kValues + 2], 32u);
  EXPECT_EQ(hex(v[kValues + 3]), "0x89abcdef");
  EXPECT_EQ(v[kValues + 5], 0u);
  EXPECT_EQ(hex(v[kValues + 6]), "0xffffffff");
  EXPECT_EQ(v[kValues + 14], 0x3Fu);
  EXPECT_EQ(v[kValues + 17], 31u);
  EXPECT_EQ(v[kValues + 18], 32u);
  EXPECT_EQ(hex(v[kValues + 34]), "0xcafebabe");
  EXPECT_EQ(hex(v[kValues + 35]), "0xbadf00d");
}

TEST(SystemProgram, CoreAgreesWithQemu) {
  std::optional<std::string> qemu = find_qemu();
  if (!qemu) {
    TOVASK_REQUIRED_TOOL_MISSING("qemu-system-xtensa is not installed (Debian package qemu-system-misc)");
  }
  const ELFFile image(program_path(), ELFFile::Detail::everything);
  CoreRunResult core = run_system_on_core(image);
  ASSERT_TRUE(core.reached) << core.error;
  QemuResult reference = run_in_qemu({*qemu, "lx106", program_path(), image.symbol("done"), kLog, kWords});
  ASSERT_TRUE(reference.reached) << reference.error;
  for (unsigned i = 0; i < kWords; ++i) {
    EXPECT_EQ(hex(core.memory[i]), hex(reference.memory[i]))
        << (i < kValues ? "exception log word " : "value ") << (i < kValues ? i : i - kValues);
  }
  for (unsigned i = 0; i < 16; ++i) {
    EXPECT_EQ(hex(core.a[i]), hex(reference.a[i])) << "a" << i << " at done";
  }
  EXPECT_EQ(core.sar, reference.sar);
}

}  // namespace
}  // namespace tovask::xtensa_test
