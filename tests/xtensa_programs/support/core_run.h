#pragma once
// Runs an ELF on the emulated core: its segments copied into RAM regions mapped on a
// tovask::xtensa::Core, an intercept at the program's stop symbol that halts, and a bounded
// cycle budget. Reports how it stopped, the result area and the final registers.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/image/elf_file.h"
#include "sim/xtensa/core.h"

namespace tovask::xtensa_test {

struct MemoryArea {
  std::uint32_t base = 0;
  std::uint32_t size = 0;
  bool executable = false;
  bool word_only = false;
};

struct CoreRunRequest {
  tovask::xtensa::CoreConfig config;
  std::vector<MemoryArea> areas;
  std::uint32_t stop_pc = 0;
  std::uint32_t read_address = 0;
  unsigned read_words = 0;
  std::uint64_t cycle_budget = 200'000'000;
  std::uint32_t fail_pc = 0;  // a second symbol that halts as a failure (0: none)
};

struct CoreRunResult {
  bool reached = false;     // halted at stop_pc
  std::string error;        // otherwise: how it stopped, with the core's state
  std::uint32_t pc = 0;
  std::array<std::uint32_t, 16> a{};
  std::uint32_t sar = 0;
  std::vector<std::uint32_t> memory;
  std::uint64_t instructions = 0;
};

// Memory of the lx106 test programs: IRAM at 0x40100000 (word access only), DRAM
// 0x3FFE0000..0x3FFFFFFF.
std::vector<MemoryArea> lx106_program_memory();
// Memory of the windowed-call program: IRAM at 0x40000000, the same DRAM.
std::vector<MemoryArea> windowed_program_memory();

// Throws std::runtime_error when a segment does not fit the areas.
CoreRunResult run_on_core(const ELFFile& image, const CoreRunRequest& request);

}  // namespace tovask::xtensa_test
