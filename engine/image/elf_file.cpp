/*
 * Parses a 32-bit ELF image, from a file or from bytes in memory, into the sections the image
 * tools load: PROGBITS sections with a nonzero address and size. With Detail::everything it also
 * keeps every section header with its bytes, the symbol table's names and values, and the LOAD
 * program segments, and insists on a 32-bit little-endian file. Each offset and size the file
 * gives is checked against its length before bytes are taken, and each failure throws FatalError
 * naming the file. Lookups by section or symbol name read only these parsed results.
 */
#include "engine/image/elf_file.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/printf.h>

#include "engine/common/fatal_error.h"
#include "engine/common/file_io.h"
#include "engine/common/output_sink.h"
#include "engine/image/image_reader.h"
#include "engine/image/sha256.h"

namespace tovask {
namespace {

// An ELF for these chips, debug information and all, is tens of MiB at most; a file claiming
// more is refused before it is read.
constexpr std::uint64_t MAX_ELF_FILE_BYTES = 512u << 20;

// The ELF32 section header's first seven words: sh_name, sh_type, sh_flags, sh_addr, sh_offset,
// sh_size and sh_link; the remaining words of the 40-byte entry are not read.
struct RawSectionHeader {
  std::uint32_t name_offs, type, flags, addr, offset, size, link;
};

// Whether bytes [offset, offset + length) lie inside a file of `file_size` bytes.
bool inside(std::uint64_t offset, std::uint64_t length, std::size_t file_size) {
  // Compares the offset first so the subtraction cannot wrap; e.g. offset 0xFFFFFFF0 with length
  // 0x20 in a 0x1000-byte file fails on offset <= file_size instead of overflowing offset +
  // length.
  return offset <= file_size && length <= file_size - offset;
}

// Well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool is_valid_utf8(ByteView text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t lead = text[i];
    std::size_t extra = 0;
    std::uint32_t value = 0;
    // ASCII bytes stand alone; otherwise the lead byte's high bits give the count of continuation
    // bytes and its low bits start the value.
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
    // Needs `extra` more bytes after the lead; i < size, so the subtraction cannot wrap.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((text[i + k] & 0xC0) != 0x80) return false;
      value = (value << 6) | (text[i + k] & 0x3Fu);
    }
    static constexpr std::uint32_t MIN_VALUE[] = {0, 0x80, 0x800, 0x10000};
    // Each length has a smallest value it may encode, so overlong forms fail: C0 80 decodes to 0,
    // below 0x80, while C3 A9 decodes to (0x03 << 6) | 0x29 = 0xE9 and passes.
    if (value < MIN_VALUE[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// The zero-terminated UTF-8 text at `offs` of a string table; `what` names the text and
// `table_kind` the table in messages.
std::string table_string(const std::string& name, ByteView table, std::uint32_t offs, const char* what,
                         const char* table_kind) {
  // An offset at or past the table's end names no text; an offset right at a zero byte gives an
  // empty string.
  if (offs >= table.size()) {
    throw FatalError(fmt::sprintf("%s: a %s lies at offset 0x%x, outside the 0x%x-byte %s", name, what, offs,
                                  table.size(), table_kind));
  }
  const ByteView rest = table.subspan(offs);
  const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  if (end == rest.end()) {
    throw FatalError(fmt::sprintf("%s: the %s at offset 0x%x of the %s has no terminating zero byte", name, what, offs,
                                  table_kind));
  }
  const ByteView text = rest.first(static_cast<std::size_t>(end - rest.begin()));
  if (!is_valid_utf8(text)) {
    throw FatalError(fmt::sprintf("%s: the %s at offset 0x%x of the %s is not valid UTF-8", name, what, offs,
                                  table_kind));
  }
  return std::string(text.begin(), text.end());
}

}  // namespace

ELFFile::ELFFile(std::string name_, Detail detail) : name(std::move(name_)) {
  // Reads the whole file, bounded by MAX_ELF_FILE_BYTES, then parses it; the constructor below
  // parses bytes it is given.
  const Bytes contents = read_file(name, MAX_ELF_FILE_BYTES);
  _read_elf_file(contents, detail);
}

ELFFile::ELFFile(ByteView contents, std::string name_, Detail detail) : name(std::move(name_)) {
  _read_elf_file(contents, detail);
}

void ELFFile::_read_elf_file(ByteView contents, Detail detail) {
  // Checked before any header field is read, as every get_* below reads inside these bytes.
  if (contents.size() < LEN_FILE_HEADER) {
    throw FatalError(fmt::sprintf("Failed to read a valid ELF header from %s: file is %d bytes, the header needs %d",
                                  name, contents.size(), LEN_FILE_HEADER));
  }
  const ByteView header = contents.first(LEN_FILE_HEADER);
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') {
    throw FatalError(fmt::sprintf("%s has invalid ELF magic header", name));
  }
  // e_ident[4] of 1 means 32-bit objects and e_ident[5] of 1 means little-endian; other detail
  // levels skip this check.
  if (detail == Detail::everything && (header[4] != 1 || header[5] != 1)) {
    throw FatalError(fmt::sprintf("%s is not a 32-bit little-endian ELF file", name));
  }
  // Standard ELF32 header offsets: e_machine 18, e_entry 24, e_phoff 28, e_shoff 32, e_phentsize
  // 42, e_phnum 44, e_shentsize 46, e_shnum 48, e_shstrndx 50.
  machine = get_u16le(header, 18);
  if (machine != EM_XTENSA && machine != EM_RISCV) {
    throw FatalError(fmt::sprintf("%s does not appear to be an Xtensa ELF file. e_machine=%04x", name, machine));
  }
  entrypoint = get_u32le(header, 24);
  const std::uint32_t phoff = get_u32le(header, 28);
  const std::uint32_t shoff = get_u32le(header, 32);
  const std::uint16_t phentsize = get_u16le(header, 42);
  const std::uint16_t phnum = get_u16le(header, 44);
  const std::uint16_t shentsize = get_u16le(header, 46);
  const std::uint16_t shnum = get_u16le(header, 48);
  const std::uint16_t shstrndx = get_u16le(header, 50);
  // RawSectionHeader's fixed field offsets hold only for entries of exactly LEN_SEC_HEADER bytes.
  if (shentsize != LEN_SEC_HEADER) {
    throw FatalError(fmt::sprintf("%s has unexpected section header entry size 0x%x (not 0x28)", name, shentsize));
  }
  if (shnum == 0) throw FatalError(fmt::sprintf("%s has 0 section headers", name));
  _read_sections(contents, shoff, shnum, shstrndx, detail);
  if (detail == Detail::everything) _read_segments(contents, phoff, phentsize, phnum);
}

void ELFFile::_read_sections(ByteView contents, std::uint32_t section_header_offs,
                             std::uint16_t section_header_count, std::uint16_t shstrndx, Detail detail) {
  ImageReader file(contents, name);
  file.seek(section_header_offs);
  const std::size_t len_bytes = section_header_count * LEN_SEC_HEADER;
  const Bytes table = file.read(len_bytes);
  // An empty read means the table offset lies at or past the end; a short one means the table is
  // cut off.
  if (table.empty()) {
    throw FatalError(fmt::sprintf("No section header found at offset %04x in ELF file.", section_header_offs));
  }
  if (table.size() != len_bytes) {
    throw FatalError(fmt::sprintf("Only read 0x%x bytes from section header (expected 0x%x.) Truncated ELF file?",
                                  table.size(), len_bytes));
  }

  std::vector<RawSectionHeader> all;
  for (std::size_t at = 0; at < table.size(); at += LEN_SEC_HEADER) {
    all.push_back({get_u32le(table, at), get_u32le(table, at + 4), get_u32le(table, at + 8), get_u32le(table, at + 12),
                   get_u32le(table, at + 16), get_u32le(table, at + 20), get_u32le(table, at + 24)});
  }

  // The name table index must name an existing entry; a wrong type there only warns, and names are
  // still read from it.
  if (shstrndx >= section_header_count) {
    throw FatalError(fmt::sprintf("ELF file has no STRTAB section at shstrndx %d", shstrndx));
  }
  const RawSectionHeader& strtab = all[shstrndx];
  if (strtab.type != SEC_TYPE_STRTAB) {
    output::line("WARNING: ELF file has incorrect STRTAB section type 0x%02x", strtab.type);
  }
  const ByteView string_table = file.slice(strtab.offset, std::size_t{strtab.offset} + strtab.size);

  // Every name lookup goes through table_string, which checks the offset against the name table
  // and requires a zero terminator and valid UTF-8.
  auto section_name = [&](std::uint32_t offs) {
    return table_string(name, string_table, offs, "section name", "name table");
  };

  for (const RawSectionHeader& header : all) {
    // Only PROGBITS sections placed at an address and holding bytes become loadable sections;
    // NOBITS and unplaced sections are skipped.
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
  // A partial read keeps only the loadable sections; section_headers and symbols stay empty.
  if (detail != Detail::everything) return;

  // Every section header with its contents, and the names and values of the symbol table's
  // symbols (entry 0 is the null symbol).
  for (std::size_t index = 0; index < all.size(); ++index) {
    const RawSectionHeader& header = all[index];
    SectionHeader& entry = section_headers.emplace_back();
    entry.name = section_name(header.name_offs);
    entry.type = header.type;
    entry.flags = header.flags;
    entry.addr = header.addr;
    entry.size = header.size;
    // Type 0 (SHT_NULL) and NOBITS entries occupy no file bytes, so their offset and size go
    // unchecked and their data stays empty.
    const bool holds_bytes = header.type != 0 && header.type != SEC_TYPE_NOBITS;
    if (holds_bytes && !inside(header.offset, header.size, contents.size())) {
      throw FatalError(fmt::sprintf(
          "%s: section %s (offset 0x%x, size 0x%x) ends past the end of the 0x%x-byte file. Truncated ELF file?", name,
          entry.name, header.offset, header.size, contents.size()));
    }
    if (holds_bytes) entry.data.assign(contents.begin() + header.offset, contents.begin() + header.offset + header.size);
    if (header.type != SEC_TYPE_SYMTAB) continue;
    // A symbol table's sh_link is the index of the section holding its symbol names.
    if (header.link >= all.size()) {
      throw FatalError(fmt::sprintf("%s: the symbol table %s names section %d for its symbol names, which does not exist",
                                    name, entry.name, header.link));
    }
    const RawSectionHeader& strings = all[header.link];
    if (!inside(strings.offset, strings.size, contents.size())) {
      throw FatalError(fmt::sprintf(
          "%s: the symbol name table (offset 0x%x, size 0x%x) ends past the end of the 0x%x-byte file", name,
          strings.offset, strings.size, contents.size()));
    }
    const ByteView symbol_names = contents.subspan(strings.offset, strings.size);
    const ByteView table_bytes(entry.data);
    // Starts at the second entry, skipping the null symbol, and stops before a trailing partial
    // entry; each entry's first word is st_name and its second st_value.
    for (std::size_t at = LEN_SYMBOL; at + LEN_SYMBOL <= table_bytes.size(); at += LEN_SYMBOL) {
      const std::uint32_t name_offs = get_u32le(table_bytes, at);
      // A zero name offset marks an unnamed symbol, which is not stored.
      if (name_offs == 0) continue;
      symbols.emplace(table_string(name, symbol_names, name_offs, "symbol name", "symbol name table"),
                      get_u32le(table_bytes, at + 4));
    }
  }
}

void ELFFile::_read_segments(ByteView contents, std::uint32_t program_header_offs, std::uint16_t program_header_size,
                             std::uint16_t program_header_count) {
  // Returns before the entry size check, so a file without program headers may declare any entry
  // size.
  if (program_header_count == 0) return;
  if (program_header_size != LEN_PROG_HEADER) {
    throw FatalError(
        fmt::sprintf("%s has unexpected program header entry size 0x%x (not 0x20)", name, program_header_size));
  }
  const std::uint64_t table_size = std::uint64_t{program_header_count} * LEN_PROG_HEADER;
  if (!inside(program_header_offs, table_size, contents.size())) {
    throw FatalError(fmt::sprintf(
        "%s: the program header table (offset 0x%x, 0x%x bytes) ends past the end of the 0x%x-byte file", name,
        program_header_offs, table_size, contents.size()));
  }
  const ByteView table = contents.subspan(program_header_offs, table_size);
  for (std::size_t index = 0; index < program_header_count; ++index) {
    const std::size_t at = index * LEN_PROG_HEADER;
    // Standard ELF32 program header offsets: p_type 0, p_offset 4, p_paddr 12, p_filesz 16,
    // p_memsz 20, p_flags 24; entries other than LOAD are skipped.
    if (get_u32le(table, at) != SEG_TYPE_LOAD) continue;
    const std::uint32_t offset = get_u32le(table, at + 4);
    const std::uint32_t file_size = get_u32le(table, at + 16);
    ProgramSegment segment;
    segment.addr = get_u32le(table, at + 12);  // the physical address: where it is loaded
    segment.memory_size = get_u32le(table, at + 20);
    segment.executable = (get_u32le(table, at + 24) & SEG_FLAG_EXEC) != 0;
    // `data` keeps only the file bytes, and the rest of memory_size is not stored; a segment with
    // more file bytes than memory is refused.
    if (file_size > segment.memory_size) {
      throw FatalError(fmt::sprintf("%s: program segment %d holds 0x%x bytes in the file, more than its 0x%x in memory",
                                    name, index, file_size, segment.memory_size));
    }
    if (!inside(offset, file_size, contents.size())) {
      throw FatalError(fmt::sprintf(
          "%s: program segment %d (offset 0x%x, size 0x%x) ends past the end of the 0x%x-byte file. Truncated ELF file?",
          name, index, offset, file_size, contents.size()));
    }
    segment.data.assign(contents.begin() + offset, contents.begin() + offset + file_size);
    segments.push_back(std::move(segment));
  }
}

// Hashes the file read again by `name`, not the bytes that were parsed, so an object built from
// memory hashes whatever file that name refers to.
std::array<std::uint8_t, 32> ELFFile::sha256() const { return sha256_digest(read_file(name, MAX_ELF_FILE_BYTES)); }

const ELFSection& ELFFile::get_section(const std::string& section_name) const {
  // The first section with that name wins; a missing one throws std::runtime_error rather than
  // FatalError.
  for (const ELFSection& section : sections) {
    if (section.name == section_name) return section;
  }
  throw std::runtime_error(fmt::sprintf("No section %s in ELF file", section_name));
}

const ELFFile::SectionHeader* ELFFile::find_section_header(const std::string& section_name) const {
  // Searches the full header list, which is empty unless the file was read with
  // Detail::everything.
  for (const SectionHeader& header : section_headers) {
    if (header.name == section_name) return &header;
  }
  return nullptr;
}

std::optional<std::uint32_t> ELFFile::find_symbol(const std::string& symbol_name) const {
  const auto found = symbols.find(symbol_name);
  // A symbol the table did not name, or any symbol after a partial read, gives nullopt.
  if (found == symbols.end()) return std::nullopt;
  return found->second;
}

std::uint32_t ELFFile::symbol(const std::string& symbol_name) const {
  const std::optional<std::uint32_t> value = find_symbol(symbol_name);
  // Same lookup as find_symbol, but a missing symbol is fatal and the message names the file.
  if (!value) throw FatalError(fmt::sprintf("%s: no symbol '%s'", name, symbol_name));
  return *value;
}

}  // namespace tovask
