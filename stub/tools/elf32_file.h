#pragma once
// A minimal reader for the stub firmware's ELF32 little-endian executables: the header's entry
// point and the sections by name, enough to cut the stub records and check the layout.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovask::stubtools {

struct ElfSection {
  std::string name;
  std::uint32_t type = 0;   // SHT_PROGBITS 1, SHT_NOBITS 8, ...
  std::uint32_t flags = 0;  // SHF_WRITE 1, SHF_ALLOC 2, SHF_EXECINSTR 4
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::vector<std::uint8_t> bytes;  // empty for NOBITS

  bool allocated() const { return (flags & 2u) != 0; }
};

struct ElfSymbol {
  std::string name;
  std::uint32_t value = 0;
};

struct ElfFile {
  std::uint32_t entry = 0;
  std::uint16_t machine = 0;
  std::vector<ElfSection> sections;
  std::vector<ElfSymbol> symbols;

  const ElfSection* section(const std::string& name) const;
  std::optional<std::uint32_t> symbol(const std::string& name) const;
};

// Throws std::runtime_error naming the file and what is wrong with it.
ElfFile read_elf32(const std::string& path);

}  // namespace tovask::stubtools
