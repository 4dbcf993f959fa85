// Random lx106 instruction mixes (tools/make_random_alu.cpp, fixed seeds): the register
// dumps they leave must be the same on the emulated core as on QEMU's lx106, and the same on
// the emulated ESP32 core, which runs call0 code unchanged.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "engine/image/elf_file.h"
#include "support/core_run.h"
#include "support/qemu_run.h"
#include "tests/support/required_tool.h"

namespace tovask::xtensa_test {
namespace {

constexpr std::uint32_t kDumps = 0x3FFE0000;
// 2048 words at 16 words per dump is room for 128 dumps.
constexpr unsigned kWords = 2048;  // 16 words a dump: a0, a2..a15, SAR

std::string hex(std::uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

// "dump 3, a7: core 0x.. QEMU 0x.." for the first few differences.
std::string differences(const std::vector<std::uint32_t>& core, const std::vector<std::uint32_t>& other,
                        const char* other_name) {
  // Index i % 16 follows the dump layout; a1 is not in a dump.
  static const char* const names[16] = {"a0", "a2", "a3", "a4", "a5", "a6", "a7", "a8",
                                        "a9", "a10", "a11", "a12", "a13", "a14", "a15", "SAR"};
  std::ostringstream out;
  unsigned shown = 0;
  for (std::size_t i = 0; i < core.size() && i < other.size(); ++i) {
    // Only the first six differences are printed, but the loop keeps comparing, so the string is
    // empty only when every compared word matches.
    if (core[i] != other[i] && shown++ < 6) {
      out << "dump " << i / 16 << ", " << names[i % 16] << ": core " << hex(core[i]) << ", " << other_name << " "
          << hex(other[i]) << "\n";
    }
  }
  return out.str();
}

// The parameter is the seed, which picks random-N.elf.
class RandomMixTest : public ::testing::TestWithParam<int> {
 protected:
  std::string path() const {
    return std::string(TOVASK_XTENSA_PROGRAM_DIR) + "/random-" + std::to_string(GetParam()) + ".elf";
  }
  CoreRunResult run(const ELFFile& image, const tovask::xtensa::CoreConfig& config) const {
    // Stops at the program's "done" symbol and reads kWords words from kDumps.
    CoreRunRequest request{config, lx106_program_memory(), image.symbol("done"), kDumps, kWords};
    return run_on_core(image, request);
  }
};

TEST_P(RandomMixTest, Esp32CoreLeavesTheDumpsOfTheLx106Core) {
  const ELFFile image(path(), ELFFile::Detail::everything);
  CoreRunResult lx106 = run(image, tovask::xtensa::CoreConfig::lx106());
  ASSERT_TRUE(lx106.reached) << lx106.error;
  // At done, a1 points past the last dump, and each dump is 64 bytes, so this requires more than
  // 90 dumps.
  EXPECT_GT(lx106.a[1], kDumps + 64 * 90) << "fewer dumps than the program makes";  // a1: next dump
  // The same image runs under the ESP32 configuration, and its dump area is compared word for word
  // with the lx106 run.
  CoreRunResult esp32 = run(image, tovask::xtensa::CoreConfig::esp32());
  ASSERT_TRUE(esp32.reached) << esp32.error;
  std::string diff = differences(lx106.memory, esp32.memory, "ESP32 core");
  EXPECT_TRUE(diff.empty()) << path() << ":\n" << diff;
}

TEST_P(RandomMixTest, CoreAgreesWithQemu) {
  std::optional<std::string> qemu = find_qemu();
  if (!qemu) {
    TOVASK_REQUIRED_TOOL_MISSING("qemu-system-xtensa is not installed (Debian package qemu-system-misc)");
  }
  const ELFFile image(path(), ELFFile::Detail::everything);
  CoreRunResult core = run(image, tovask::xtensa::CoreConfig::lx106());
  ASSERT_TRUE(core.reached) << core.error;
  // QEMU gets the same stop symbol and the same dump window as the core.
  QemuResult reference = run_in_qemu({*qemu, "lx106", path(), image.symbol("done"), kDumps, kWords});
  ASSERT_TRUE(reference.reached) << reference.error;
  std::string diff = differences(core.memory, reference.memory, "QEMU");
  EXPECT_TRUE(diff.empty()) << path() << " (source: generated/random-" << GetParam() << ".S):\n" << diff;
  // Compared as hex strings so a failure shows both values in hex.
  for (unsigned i = 0; i < 16; ++i) {
    EXPECT_EQ(hex(core.a[i]), hex(reference.a[i])) << "a" << i << " at done";
  }
}

// Seeds 1, 2 and 3.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomMixTest, ::testing::Values(1, 2, 3));

}  // namespace
}  // namespace tovask::xtensa_test
