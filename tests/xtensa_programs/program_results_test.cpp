// The test programs, cross-compiled for the lx106 at -Os and -O2, run on the emulated core
// and must leave exactly the result area the same C code leaves when built for the host,
// and exactly the result area and registers QEMU's lx106 leaves.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>

#include "engine/image/elf_file.h"
#include "support/core_run.h"
#include "support/qemu_run.h"
#include "tests/support/required_tool.h"

extern "C" {
// Host builds of the same program C code. Each fills a zeroed array with the layout the core
// leaves at kResults.
void host_compute_arith(std::uint32_t* results);
void host_compute_divide(std::uint32_t* results);
void host_compute_memory(std::uint32_t* results);
void host_compute_control(std::uint32_t* results);
void host_compute_inflate(std::uint32_t* results);
void host_compute_md5(std::uint32_t* results);
}

namespace tovask::xtensa_test {
namespace {

// Address where the programs write their results on the core. kWords words are read back from
// there and compared.
constexpr std::uint32_t kResults = 0x3FFE0000;
constexpr unsigned kWords = 256;

struct Program {
  const char* name;
  void (*host)(std::uint32_t*);
  // Words the program sets to 1 when its own check against known answers passed.
  std::vector<unsigned> self_checks;
};

// Builds count indices spaced step apart. For example, every(3, 5, 12) gives 3, 8, 13, …, 58.
std::vector<unsigned> every(unsigned first, unsigned step, unsigned count) {
  std::vector<unsigned> at;
  for (unsigned i = 0; i < count; ++i) {
    at.push_back(first + i * step);
  }
  return at;
}

// Each program is paired with its host build. The inflate and md5 entries also list the words
// their own known-answer checks set.
const Program kPrograms[] = {
    {"arith", host_compute_arith, {}},
    {"divide", host_compute_divide, {}},
    {"memory", host_compute_memory, {}},
    {"control", host_compute_control, {}},
    {"inflate", host_compute_inflate, every(3, 5, 12)},  // the twelve good streams decode
    {"md5", host_compute_md5, every(4, 5, 7)},           // the seven RFC 1321 digests
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

// For example, ("md5", "O2") gives the program directory followed by "/md5-O2.elf".
std::string elf_path(const std::string& program, const std::string& level) {
  return std::string(TOVASK_XTENSA_PROGRAM_DIR) + "/" + program + "-" + level + ".elf";
}

std::string hex(std::uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

// "word 12: core 0x1 host 0x2" for the first few differences, or empty.
std::string differences(const std::vector<std::uint32_t>& mine, const std::vector<std::uint32_t>& theirs,
                        const char* their_name) {
  // Only the first eight differing words are written, because shown keeps counting after that. The
  // loop runs to the shorter length and then reports a size difference separately. An empty result
  // means the vectors match.
  std::ostringstream out;
  unsigned shown = 0;
  for (std::size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
    if (mine[i] != theirs[i] && shown++ < 8) {
      out << "word " << i << ": core " << hex(mine[i]) << ", " << their_name << " " << hex(theirs[i]) << "\n";
    }
  }
  if (mine.size() != theirs.size()) {
    out << "sizes differ: " << mine.size() << " vs " << theirs.size() << "\n";
  }
  return out.str();
}

// Runs on the lx106 configuration and memory layout until the pc reaches `done`, then reads kWords
// words from kResults.
CoreRunResult run_program_on_core(const ELFFile& image) {
  CoreRunRequest request{tovask::xtensa::CoreConfig::lx106(), lx106_program_memory(), image.symbol("done"), kResults,
                         kWords};
  return run_on_core(image, request);
}

// Each parameter is a program and an optimisation level ("Os" or "O2"), which together pick the
// ELF.
class ProgramTest : public ::testing::TestWithParam<std::tuple<Program, const char*>> {
 protected:
  const Program& program() const { return std::get<0>(GetParam()); }
  std::string path() const { return elf_path(program().name, std::get<1>(GetParam())); }
};

TEST_P(ProgramTest, CoreLeavesTheResultsOfTheHostBuild) {
  const ELFFile image(path(), ELFFile::Detail::everything);
  CoreRunResult core = run_program_on_core(image);
  ASSERT_TRUE(core.reached) << path() << ": " << core.error;

  std::vector<std::uint32_t> host(kWords, 0);
  program().host(host.data());
  // The last word is read as the number of values written. It must be between 1 and kWords - 1, so
  // it never overwrites itself and an empty run is caught.
  ASSERT_LT(host[kWords - 1], kWords) << "the program produces more values than its result area holds";
  ASSERT_GT(host[kWords - 1], 0u) << "the program produced nothing";
  // The self-checks run on the host only. The core must then match the host word for word, so it
  // inherits them.
  for (unsigned at : program().self_checks) {
    EXPECT_EQ(host[at], 1u) << "the program's own check in word " << at << " failed on the host";
  }
  std::string diff = differences(core.memory, host, "host");
  EXPECT_TRUE(diff.empty()) << path() << " after " << core.instructions << " instructions:\n" << diff;
}

// lx106 call0 code (no LITBASE use) should run unchanged on the ESP32's core: the same
// instructions with the same meaning. Checked here on the emulated ESP32 configuration.
TEST_P(ProgramTest, Esp32CoreRunsTheSameCall0Code) {
  const ELFFile image(path(), ELFFile::Detail::everything);
  // Uses the ESP32 configuration but keeps the lx106 memory layout the ELF was linked for.
  CoreRunRequest request{tovask::xtensa::CoreConfig::esp32(), lx106_program_memory(), image.symbol("done"), kResults,
                         kWords};
  CoreRunResult core = run_on_core(image, request);
  ASSERT_TRUE(core.reached) << path() << ": " << core.error;
  std::vector<std::uint32_t> host(kWords, 0);
  program().host(host.data());
  std::string diff = differences(core.memory, host, "host");
  EXPECT_TRUE(diff.empty()) << path() << " on the ESP32 core:\n" << diff;
}

TEST_P(ProgramTest, CoreAgreesWithQemu) {
  std::optional<std::string> qemu = find_qemu();
  if (!qemu) {
    TOVASK_REQUIRED_TOOL_MISSING("qemu-system-xtensa is not installed (Debian package qemu-system-misc)");
  }
  const ELFFile image(path(), ELFFile::Detail::everything);
  CoreRunResult core = run_program_on_core(image);
  ASSERT_TRUE(core.reached) << path() << ": " << core.error;

  // QEMU runs the same ELF on its lx106 machine and stops at the same `done` address and result
  // window.
  QemuRequest request{*qemu, "lx106", path(), image.symbol("done"), kResults, kWords};
  QemuResult reference = run_in_qemu(request);
  ASSERT_TRUE(reference.reached) << path() << ": " << reference.error;

  std::string diff = differences(core.memory, reference.memory, "QEMU");
  EXPECT_TRUE(diff.empty()) << path() << ":\n" << diff;
  // Registers a0 to a15 are compared as hex strings, so a failure prints them in hex.
  for (unsigned i = 0; i < 16; ++i) {
    EXPECT_EQ(hex(core.a[i]), hex(reference.a[i])) << "a" << i << " at done";
  }
  EXPECT_EQ(core.sar, reference.sar) << "SAR at done";
}

// Six programs times two levels gives twelve instances, named like "inflate_O2".
INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest,
                         ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::Values("Os", "O2")),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param).name) + "_" + std::get<1>(param_info.param);
                         });

}  // namespace
}  // namespace tovask::xtensa_test
