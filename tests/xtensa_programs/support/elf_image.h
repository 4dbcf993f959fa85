#pragma once
// A little-endian ELF32 executable as the cross linker writes it: what a loader needs
// (entry, loadable segments), the symbols the tests stop at, and section bytes for the
// disassembler. Bad files are refused with an error that names the file and the fault.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovask::xtensa_test {

struct ElfSegment {
  std::uint32_t address = 0;
  std::uint32_t memory_size = 0;     // bytes past the file contents are zero
  std::vector<std::uint8_t> bytes;   // file contents
  bool executable = false;
};

struct ElfSection {
  std::string name;
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
  bool executable = false;
};

struct ElfImage {
  std::string path;
  std::uint32_t entry = 0;
  std::vector<ElfSegment> segments;
  std::vector<ElfSection> sections;  // allocated sections with contents only
  std::map<std::string, std::uint32_t> symbols;

  // The address of a symbol; throws naming the symbol and the file when it is missing.
  std::uint32_t symbol(const std::string& name) const;
};

class ElfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads an Xtensa ELF32 executable; throws ElfError on anything else.
ElfImage read_elf(const std::string& path);
// The same from bytes already in memory (`path` only names it in errors).
ElfImage parse_elf(const std::vector<std::uint8_t>& file, const std::string& path);

}  // namespace tovask::xtensa_test
