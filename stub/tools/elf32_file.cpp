/*
 * Loads a 32-bit little-endian ELF file whole into memory, checks its header, then walks every
 * section header. Each section gets its name from the section name table and, unless it has no
 * file contents, a copy of its bytes. Symbol tables add each entry's name and value. Reader checks
 * bounds before each read and throws runtime_error tagged with the path, so a truncated or
 * inconsistent file stops the load.
 */
#include "elf32_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tovask::stubtools {

namespace {

constexpr std::uint32_t SHT_SYMTAB = 2;
constexpr std::uint32_t SHT_NOBITS = 8;

struct Reader {
  const std::string& path;
  const std::vector<std::uint8_t>& data;

  [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error(path + ": " + what); }

  // Offsets and lengths are 64-bit, so the sum of two 32-bit header fields cannot wrap and slip
  // past the size check.
  void need(std::uint64_t offset, std::uint64_t length, const char* what) const {
    if (offset + length > data.size()) fail(std::string("truncated ELF file (") + what + ")");
  }
  std::uint16_t u16(std::uint64_t at) const {
    need(at, 2, "field");
    return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
  }
  std::uint32_t u32(std::uint64_t at) const {
    need(at, 4, "field");
    return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
           static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
  }
  // The string runs to its NUL or to the table's end, whichever comes first, so an unterminated
  // last string is cut at the table boundary.
  std::string string_at(std::uint64_t table, std::uint64_t table_size, std::uint32_t index) const {
    if (index >= table_size) fail("string index outside its table");
    std::string s;
    for (std::uint64_t at = table + index; at < table + table_size && data[at] != 0; ++at) s.push_back(char(data[at]));
    return s;
  }
};

}  // namespace

// Linear search; the first section with the name wins, and the pointer lasts as long as sections
// is left unchanged.
const ElfSection* ElfFile::section(const std::string& name) const {
  for (const ElfSection& s : sections) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::optional<std::uint32_t> ElfFile::symbol(const std::string& name) const {
  for (const ElfSymbol& s : symbols) {
    if (s.name == name) return s.value;
  }
  return std::nullopt;
}

ElfFile read_elf32(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open");
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Reader r{path, data};
  r.need(0, 52, "header");
  if (data[0] != 0x7F || data[1] != 'E' || data[2] != 'L' || data[3] != 'F') r.fail("not an ELF file");
  if (data[4] != 1) r.fail("not a 32-bit ELF file");
  if (data[5] != 1) r.fail("not a little-endian ELF file");

  ElfFile elf;
  elf.machine = r.u16(18);
  elf.entry = r.u32(24);
  const std::uint32_t shoff = r.u32(32);
  const std::uint16_t shentsize = r.u16(46);
  const std::uint16_t shnum = r.u16(48);
  const std::uint16_t shstrndx = r.u16(50);
  // 40 bytes is one ELF32 section header; larger entries are accepted and their extra bytes
  // ignored.
  if (shnum == 0 || shentsize < 40) r.fail("no usable section headers");
  if (shstrndx >= shnum) r.fail("section name table index out of range");
  r.need(shoff, std::uint64_t{shnum} * shentsize, "section headers");

  // Widened to 64 bits so shoff plus shnum entries cannot overflow.
  auto header = [&](std::uint32_t i) { return std::uint64_t{shoff} + std::uint64_t{i} * shentsize; };
  const std::uint64_t names = r.u32(header(shstrndx) + 16);
  const std::uint64_t names_size = r.u32(header(shstrndx) + 20);
  r.need(names, names_size, "section names");

  std::vector<std::uint64_t> offsets;
  for (std::uint32_t i = 0; i < shnum; ++i) {
    const std::uint64_t h = header(i);
    ElfSection s;
    s.name = r.string_at(names, names_size, r.u32(h));
    s.type = r.u32(h + 4);
    s.flags = r.u32(h + 8);
    s.address = r.u32(h + 12);
    const std::uint32_t offset = r.u32(h + 16);
    s.size = r.u32(h + 20);
    // Type 0 (the null section) and NOBITS have no bytes in the file, so bytes stays empty while
    // size still gives the memory size.
    if (s.type != SHT_NOBITS && s.type != 0) {
      r.need(offset, s.size, "section contents");
      s.bytes.assign(data.begin() + offset, data.begin() + offset + s.size);
    }
    if (s.type == SHT_SYMTAB) {
      const std::uint32_t link = r.u32(h + 24);
      if (link >= shnum) r.fail("symbol table's string table index out of range");
      const std::uint64_t strings = r.u32(header(link) + 16);
      const std::uint64_t strings_size = r.u32(header(link) + 20);
      r.need(strings, strings_size, "symbol names");
      // Entries are 16 bytes, with the name index at +0 and the value at +4; a trailing partial
      // entry is skipped, e.g. size 40 yields two symbols. Symbols from every symbol table are
      // appended, so symbol() finds the first across them all.
      for (std::uint64_t at = offset; at + 16 <= std::uint64_t{offset} + s.size; at += 16) {
        elf.symbols.push_back({r.string_at(strings, strings_size, r.u32(at)), r.u32(at + 4)});
      }
    }
    elf.sections.push_back(std::move(s));
  }
  return elf;
}

}  // namespace tovask::stubtools
