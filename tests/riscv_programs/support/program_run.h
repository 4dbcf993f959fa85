#pragma once
// Runs a test program's ELF to its `done` on the emulated core and on QEMU's virt machine,
// and reports the same things from both: whether it got there, x1..x31 and the words of the
// result area, trap log and trap save area.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovask::riscv_test {

inline constexpr std::uint32_t kRam = 0x80000000, kRamSize = 0x20000;
inline constexpr std::uint32_t kResults = 0x80010000;
inline constexpr unsigned kResultWords = 256;
inline constexpr std::uint32_t kTrapLog = 0x80010400;
inline constexpr unsigned kCompareWords = 0x500 / 4 + 3;  // results, trap log, save area

struct ProgramRun {
  bool reached = false;  // stopped at `done`
  std::string error;     // otherwise how it stopped
  std::array<std::uint32_t, 32> x{};
  std::vector<std::uint32_t> memory;  // kCompareWords from kResults
};

ProgramRun run_on_core(const std::string& elf, bool misaligned_traps);

// The qemu-system-riscv32 to use: TOVASK_QEMU_RISCV32 from the environment, else PATH.
std::optional<std::string> find_qemu_riscv32();
ProgramRun run_in_qemu(const std::string& qemu, const std::string& elf);

}  // namespace tovask::riscv_test
