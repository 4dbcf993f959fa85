#pragma once
// A minimal reader of 32-bit little-endian Xtensa ELF files: the entry point and the sections
// that carry contents and load at a non-zero address, in section-table order. Asked for
// everything, it also keeps every section header, the loadable program segments and the
// symbols (what the stub tools and the emulator tests look at).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/bytes.h"
#include "engine/image/elf_section.h"

namespace tovask {

class ELFFile {
 public:
  static constexpr std::uint32_t SEC_TYPE_PROGBITS = 1;
  static constexpr std::uint32_t SEC_TYPE_STRTAB = 3;
  static constexpr std::size_t LEN_SEC_HEADER = 0x28;
  static constexpr std::size_t LEN_FILE_HEADER = 0x34;
  static constexpr std::uint32_t SEC_TYPE_SYMTAB = 2;
  static constexpr std::uint32_t SEC_TYPE_NOBITS = 8;
  static constexpr std::uint32_t SEC_FLAG_ALLOC = 0x2;
  static constexpr std::uint32_t SEC_FLAG_EXECINSTR = 0x4;
  static constexpr std::uint32_t SEG_TYPE_LOAD = 1;
  static constexpr std::uint32_t SEG_FLAG_EXEC = 0x1;
  static constexpr std::size_t LEN_PROG_HEADER = 0x20;
  static constexpr std::size_t LEN_SYMBOL = 0x10;
  static constexpr std::uint16_t EM_XTENSA = 94;
  static constexpr std::uint16_t EM_RISCV = 243;

  // How much of the file is read: the loadable sections only (what an image is made of), or
  // also the section headers, program segments and symbols below.
  enum class Detail { loadable_sections, everything };

  // Any entry of the section table, as the file has it.
  struct SectionHeader {
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t addr = 0;
    std::uint32_t size = 0;
    Bytes data;  // the contents, unpadded; empty for a section the file holds no bytes of

    bool allocated() const { return (flags & SEC_FLAG_ALLOC) != 0; }
    bool executable() const { return (flags & SEC_FLAG_EXECINSTR) != 0; }
  };

  // A loadable entry of the program header table: the file's bytes go to `addr`, and the rest
  // of its `memory_size` bytes are zero.
  struct ProgramSegment {
    std::uint32_t addr = 0;
    std::uint32_t memory_size = 0;
    Bytes data;
    bool executable = false;
  };

  // Reads the file whole; FatalError on a malformed file.
  explicit ELFFile(std::string name, Detail detail = Detail::loadable_sections);
  // Parses contents already in memory; `name` is used in messages and by sha256().
  ELFFile(ByteView contents, std::string name, Detail detail = Detail::loadable_sections);

  std::string name;
  std::uint32_t entrypoint = 0;
  std::uint16_t machine = EM_XTENSA;  // EM_XTENSA or EM_RISCV: the CPU the code is for
  std::vector<ELFSection> sections;
  // Read with Detail::everything only.
  std::vector<SectionHeader> section_headers;  // every entry, in table order
  std::vector<ProgramSegment> segments;        // the loadable ones, in table order
  std::map<std::string, std::uint32_t> symbols;  // named symbols' values; the first of a name wins

  // The SHA-256 of the whole file, read again from `name`.
  std::array<std::uint8_t, 32> sha256() const;
  // The first section with that name; a runtime error (not a FatalError) when there is none.
  const ELFSection& get_section(const std::string& section_name) const;
  // The first section header with that name (Detail::everything), or null.
  const SectionHeader* find_section_header(const std::string& section_name) const;
  // A symbol's value (Detail::everything), or nothing when the file has no such symbol.
  std::optional<std::uint32_t> find_symbol(const std::string& symbol_name) const;
  // A symbol's value; a FatalError naming the file and the symbol when there is none.
  std::uint32_t symbol(const std::string& symbol_name) const;

 private:
  void _read_elf_file(ByteView contents, Detail detail);
  void _read_sections(ByteView contents, std::uint32_t section_header_offs, std::uint16_t section_header_count,
                      std::uint16_t shstrndx, Detail detail);
  void _read_segments(ByteView contents, std::uint32_t program_header_offs, std::uint16_t program_header_size,
                      std::uint16_t program_header_count);
};

}  // namespace tovask
