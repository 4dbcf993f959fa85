#include "engine/image/elf_file.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/printf.h>

#include "engine/common/file_io.h"
#include "engine/common/output_sink.h"
#include "engine/image/image_reader.h"
#include "engine/image/sha256.h"
#include "engine/common/fatal_error.h"

namespace tovask {
namespace {

// An ELF for these chips, debug information and all, is tens of MiB at most; a file claiming
// more is refused before it is read.
constexpr std::uint64_t MAX_ELF_FILE_BYTES = 512u << 20;

struct SectionHeader {
  std::uint32_t name_offs, type, addr, offset, size;
};

// Well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool is_valid_utf8(ByteView text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t lead = text[i];
    std::size_t extra = 0;
    std::uint32_t value = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      value = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      value = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      value = lead & 0x07u;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((text[i + k] & 0xC0) != 0x80) return false;
      value = (value << 6) | (text[i + k] & 0x3Fu);
    }
    static constexpr std::uint32_t MIN_VALUE[] = {0, 0x80, 0x800, 0x10000};
    if (value < MIN_VALUE[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

ELFFile::ELFFile(std::string name_) : name(std::move(name_)) {
  const Bytes contents = read_file(name, MAX_ELF_FILE_BYTES);
  _read_elf_file(contents);
}

ELFFile::ELFFile(ByteView contents, std::string name_) : name(std::move(name_)) { _read_elf_file(contents); }

void ELFFile::_read_elf_file(ByteView contents) {
  if (contents.size() < LEN_FILE_HEADER) {
    throw FatalError(fmt::sprintf("Failed to read a valid ELF header from %s: file is %d bytes, the header needs %d",
                                  name, contents.size(), LEN_FILE_HEADER));
  }
  const ByteView header = contents.first(LEN_FILE_HEADER);
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') {
    throw FatalError(fmt::sprintf("%s has invalid ELF magic header", name));
  }
  const std::uint16_t machine = get_u16le(header, 18);
  if (machine != EM_XTENSA) {
    throw FatalError(fmt::sprintf("%s does not appear to be an Xtensa ELF file. e_machine=%04x", name, machine));
  }
  entrypoint = get_u32le(header, 24);
  const std::uint32_t shoff = get_u32le(header, 32);
  const std::uint16_t shentsize = get_u16le(header, 46);
  const std::uint16_t shnum = get_u16le(header, 48);
  const std::uint16_t shstrndx = get_u16le(header, 50);
  if (shentsize != LEN_SEC_HEADER) {
    throw FatalError(fmt::sprintf("%s has unexpected section header entry size 0x%x (not 0x28)", name, shentsize));
  }
  if (shnum == 0) throw FatalError(fmt::sprintf("%s has 0 section headers", name));
  _read_sections(contents, shoff, shnum, shstrndx);
}

void ELFFile::_read_sections(ByteView contents, std::uint32_t section_header_offs,
                             std::uint16_t section_header_count, std::uint16_t shstrndx) {
  ImageReader file(contents, name);
  file.seek(section_header_offs);
  const std::size_t len_bytes = section_header_count * LEN_SEC_HEADER;
  const Bytes table = file.read(len_bytes);
  if (table.empty()) {
    throw FatalError(fmt::sprintf("No section header found at offset %04x in ELF file.", section_header_offs));
  }
  if (table.size() != len_bytes) {
    throw FatalError(fmt::sprintf("Only read 0x%x bytes from section header (expected 0x%x.) Truncated ELF file?",
                                  table.size(), len_bytes));
  }

  std::vector<SectionHeader> all;
  for (std::size_t at = 0; at < table.size(); at += LEN_SEC_HEADER) {
    all.push_back({get_u32le(table, at), get_u32le(table, at + 4), get_u32le(table, at + 12),
                   get_u32le(table, at + 16), get_u32le(table, at + 20)});
  }

  if (shstrndx >= section_header_count) {
    throw FatalError(fmt::sprintf("ELF file has no STRTAB section at shstrndx %d", shstrndx));
  }
  const SectionHeader& strtab = all[shstrndx];
  if (strtab.type != SEC_TYPE_STRTAB) {
    output::line("WARNING: ELF file has incorrect STRTAB section type 0x%02x", strtab.type);
  }
  const ByteView string_table = file.slice(strtab.offset, std::size_t{strtab.offset} + strtab.size);

  auto section_name = [&](std::uint32_t offs) {
    if (offs >= string_table.size()) {
      throw FatalError(fmt::sprintf("%s: a section name lies at offset 0x%x, outside the 0x%x-byte name table", name,
                                    offs, string_table.size()));
    }
    const ByteView rest = string_table.subspan(offs);
    const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    if (end == rest.end()) {
      throw FatalError(
          fmt::sprintf("%s: the section name at offset 0x%x of the name table has no terminating zero byte", name, offs));
    }
    const ByteView text = rest.first(static_cast<std::size_t>(end - rest.begin()));
    if (!is_valid_utf8(text)) {
      throw FatalError(fmt::sprintf("%s: the section name at offset 0x%x of the name table is not valid UTF-8", name,
                                    offs));
    }
    return std::string(text.begin(), text.end());
  };

  for (const SectionHeader& header : all) {
    if (header.type != SEC_TYPE_PROGBITS || header.addr == 0 || header.size == 0) continue;
    // A section the file does not hold whole is refused: clipping it would make an image that
    // looks valid and is not what was linked.
    if (std::uint64_t{header.offset} + header.size > contents.size()) {
      throw FatalError(fmt::sprintf(
          "%s: section %s (offset 0x%x, size 0x%x) ends past the end of the 0x%x-byte file. Truncated ELF file?", name,
          section_name(header.name_offs), header.offset, header.size, contents.size()));
    }
    ByteView data = file.slice(header.offset, std::size_t{header.offset} + header.size);
    sections.emplace_back(section_name(header.name_offs), header.addr, Bytes(data.begin(), data.end()));
  }
}

std::array<std::uint8_t, 32> ELFFile::sha256() const { return sha256_digest(read_file(name, MAX_ELF_FILE_BYTES)); }

const ELFSection& ELFFile::get_section(const std::string& section_name) const {
  for (const ELFSection& section : sections) {
    if (section.name == section_name) return section;
  }
  throw std::runtime_error(fmt::sprintf("No section %s in ELF file", section_name));
}

}  // namespace tovask
