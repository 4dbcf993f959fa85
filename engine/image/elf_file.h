#pragma once
// A minimal reader of 32-bit little-endian Xtensa ELF files: the entry point and the sections
// that carry contents and load at a non-zero address, in section-table order.

#include <array>
#include <cstdint>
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
  static constexpr std::uint16_t EM_XTENSA = 94;

  // Reads the file whole; FatalError on a malformed file.
  explicit ELFFile(std::string name);
  // Parses contents already in memory; `name` is used in messages and by sha256().
  ELFFile(ByteView contents, std::string name);

  std::string name;
  std::uint32_t entrypoint = 0;
  std::vector<ELFSection> sections;

  // The SHA-256 of the whole file, read again from `name`.
  std::array<std::uint8_t, 32> sha256() const;
  // The first section with that name; a runtime error (not a FatalError) when there is none.
  const ELFSection& get_section(const std::string& section_name) const;

 private:
  void _read_elf_file(ByteView contents);
  void _read_sections(ByteView contents, std::uint32_t section_header_offs, std::uint16_t section_header_count,
                      std::uint16_t shstrndx);
};

}  // namespace tovask
