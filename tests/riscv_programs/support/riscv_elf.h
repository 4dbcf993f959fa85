#pragma once
// The little the program tests need of a 32-bit RISC-V ELF file: the entry point, the
// loadable segments, the executable sections and the symbols. (The engine's ELF reader
// takes Xtensa files only.) Throws std::runtime_error on a file it cannot read.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tovask::riscv_test {

struct RiscvElf {
  struct Segment {
    std::uint32_t addr = 0;
    std::uint32_t memory_size = 0;
    std::vector<std::uint8_t> data;
  };
  struct CodeSection {
    std::string name;
    std::uint32_t addr = 0;
    std::vector<std::uint8_t> data;
  };
  std::uint32_t entry = 0;
  std::vector<Segment> segments;
  std::vector<CodeSection> code;
  std::map<std::string, std::uint32_t> symbols;

  explicit RiscvElf(const std::string& path);
  std::uint32_t symbol(const std::string& name) const;
};

}  // namespace tovask::riscv_test
