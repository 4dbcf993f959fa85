// The LX6 options of the ESP32 core (lx6/lx6.S): 32-bit divide and remainder with the
// divide-by-zero exception, MIN/MAX, SEXT, CLAMPS and zero-overhead loops, on the emulated
// ESP32 core, against the instruction set's definitions and QEMU's de212.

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

constexpr std::uint32_t kValues = 0x3FFE0000;
constexpr unsigned kLogWord = 0x300 / 4;  // exception records (cause, EPC) follow
constexpr unsigned kWords = kLogWord + 8;
constexpr unsigned kPerPair = 8;          // quou quos remu rems min max minu maxu

std::string program_path() { return std::string(TOVASK_XTENSA_PROGRAM_DIR) + "/lx6.elf"; }

std::string hex(std::uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

CoreRunResult run_lx6_on_core(const ELFFile& image) {
  CoreRunRequest request{tovask::xtensa::CoreConfig::esp32(), windowed_program_memory(), image.symbol("done"),
                         kValues, kWords};
  request.fail_pc = image.symbol("failed");
  return run_on_core(image, request);
}

TEST(Lx6Options, Esp32CoreFollowsTheInstructionSet) {
  const ELFFile image(program_path(), ELFFile::Detail::everything);
  CoreRunResult core = run_lx6_on_core(image);
  ASSERT_TRUE(core.reached) << core.error;
  const std::vector<std::uint32_t>& v = core.memory;
  // Pair 1 is -7, 2: the quotient truncates toward zero, the remainder takes the dividend's sign.
  EXPECT_EQ(hex(v[1 * kPerPair + 1]), hex(static_cast<std::uint32_t>(-3)));
  EXPECT_EQ(hex(v[1 * kPerPair + 3]), hex(static_cast<std::uint32_t>(-1)));
  EXPECT_EQ(hex(v[1 * kPerPair + 0]), hex(0xFFFFFFF9u / 2));
  EXPECT_EQ(hex(v[1 * kPerPair + 4]), hex(static_cast<std::uint32_t>(-7)));  // min
  EXPECT_EQ(hex(v[1 * kPerPair + 7]), hex(0xFFFFFFF9u));                     // maxu
  // Both divisions by zero trapped (IntegerDivideByZero) and left their target alone.
  EXPECT_EQ(v[kLogWord + 0], 6u);
  EXPECT_EQ(v[kLogWord + 2], 6u);
  EXPECT_EQ(v[kLogWord + 3] - v[kLogWord + 1], 8u) << "EPC is not the faulting instruction";
  const unsigned after_pairs = 12 * kPerPair;
  EXPECT_EQ(hex(v[after_pairs]), "0x5a5a");
  // SEXT/CLAMPS at bits 7, 15, 22.
  const std::vector<std::uint32_t> extend = {0xFFFFFFFF, 0x7F80, 0xFFC00000, 0x7F, 0x7F80, 0x3FFFFF, 0xFFFFFF80, 0x18};
  for (unsigned i = 0; i < extend.size(); ++i) {
    EXPECT_EQ(hex(v[after_pairs + 1 + i]), hex(extend[i])) << "sign extension / clamp " << i;
  }
  // LOOP ran 5 rounds, LOOPNEZ 0 and LOOPGTZ -3 none, LOOP 1 one; LCOUNT ends at 0.
  const unsigned loops = after_pairs + 9;
  EXPECT_EQ(v[loops + 0], 15u);
  EXPECT_EQ(v[loops + 1], 45u);
  EXPECT_EQ(v[loops + 2], 0u);
  EXPECT_EQ(v[loops + 3], 0u);
  EXPECT_EQ(v[loops + 4], 100u);
  EXPECT_EQ(v[loops + 5], 0u);
  EXPECT_EQ(v[loops + 7] - v[loops + 6], 3u) << "LEND - LBEG of a one-instruction body";
}

TEST(Lx6Options, Esp32CoreAgreesWithQemuDe212) {
  std::optional<std::string> qemu = find_qemu();
  if (!qemu) {
    TOVASK_REQUIRED_TOOL_MISSING("qemu-system-xtensa is not installed (Debian package qemu-system-misc)");
  }
  const ELFFile image(program_path(), ELFFile::Detail::everything);
  CoreRunResult core = run_lx6_on_core(image);
  ASSERT_TRUE(core.reached) << core.error;
  QemuResult reference = run_in_qemu({*qemu, "de212", program_path(), image.symbol("done"), kValues, kWords});
  ASSERT_TRUE(reference.reached) << reference.error;
  for (unsigned i = 0; i < kWords; ++i) {
    EXPECT_EQ(hex(core.memory[i]), hex(reference.memory[i])) << "word " << i;
  }
  for (unsigned i = 0; i < 16; ++i) {
    EXPECT_EQ(hex(core.a[i]), hex(reference.a[i])) << "a" << i << " at done";
  }
}

}  // namespace
}  // namespace tovask::xtensa_test
