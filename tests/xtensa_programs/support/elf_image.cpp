/*
 * Turns the bytes of an Xtensa ELF32 executable into an ElfImage. The header is checked first.
 * Program headers then give the loadable segments, and section headers give the allocated sections
 * with contents plus every named symbol. Every read goes through Reader, which checks each offset
 * and length against the file and throws ElfError prefixed with the path, so a truncated or
 * inconsistent file fails with a message instead of reading past the buffer. read_elf loads a
 * whole file from disk and hands it to parse_elf.
 */
#include "support/elf_image.h"

#include <fstream>
#include <iterator>

namespace tovask::xtensa_test {

namespace {

constexpr std::uint16_t kMachineXtensa = 94;
// Standard ELF codes: the program header type of a loadable segment, the section types of a symbol
// table and of a section with no file bytes, and the section allocate/execute and segment execute
// flag bits.
constexpr std::uint32_t kLoadSegment = 1;
constexpr std::uint32_t kSymbolTable = 2;
constexpr std::uint32_t kNoBits = 8;
constexpr std::uint32_t kSectionAlloc = 0x2;
constexpr std::uint32_t kSectionExec = 0x4;
constexpr std::uint32_t kSegmentExec = 0x1;

// Bounds-checked little-endian reads from the file image.
class Reader {
 public:
  // Only references are held, so the bytes and the path must outlive the Reader; parse_elf keeps
  // both alive for its whole run.
  Reader(const std::vector<std::uint8_t>& file, const std::string& path) : _file(file), _path(path) {}

  // The low byte comes first. For example, bytes 01 00 10 40 give 0x40100001.
  std::uint32_t u32(std::uint64_t offset, const char* what) const {
    need(offset, 4, what);
    return static_cast<std::uint32_t>(_file[offset]) | static_cast<std::uint32_t>(_file[offset + 1]) << 8 |
           static_cast<std::uint32_t>(_file[offset + 2]) << 16 | static_cast<std::uint32_t>(_file[offset + 3]) << 24;
  }
  std::uint16_t u16(std::uint64_t offset, const char* what) const {
    need(offset, 2, what);
    return static_cast<std::uint16_t>(_file[offset] | _file[offset + 1] << 8);
  }
  std::uint8_t u8(std::uint64_t offset, const char* what) const {
    need(offset, 1, what);
    return _file[offset];
  }
  std::vector<std::uint8_t> bytes(std::uint64_t offset, std::uint64_t size, const char* what) const {
    need(offset, size, what);
    return {_file.begin() + static_cast<std::ptrdiff_t>(offset),
            _file.begin() + static_cast<std::ptrdiff_t>(offset + size)};
  }
  // Reads a NUL-terminated string from offset, never at or past limit, the end of the table it
  // belongs to. A string that reaches limit with no NUL is an error, not a shortened result.
  std::string string(std::uint64_t offset, std::uint64_t limit, const char* what) const {
    std::string text;
    for (std::uint64_t at = offset; at < limit; ++at) {
      char c = static_cast<char>(u8(at, what));
      if (c == '\0') {
        return text;
      }
      text.push_back(c);
    }
    fail(std::string(what) + " is not terminated");
  }
  [[noreturn]] void fail(const std::string& why) const { throw ElfError(_path + ": " + why); }

 private:
  void need(std::uint64_t offset, std::uint64_t size, const char* what) const {
    // Comparing size with the room left, instead of adding offset and size, keeps a huge size from
    // wrapping the sum. Testing offset first keeps the subtraction from underflowing. For example,
    // with a 100-byte file, offset 98 and size 4 fail because 4 > 2.
    if (offset > _file.size() || size > _file.size() - offset) {
      fail(std::string(what) + " lies outside the file (offset " + std::to_string(offset) + ", " +
           std::to_string(size) + " bytes, file has " + std::to_string(_file.size()) + ")");
    }
  }
  const std::vector<std::uint8_t>& _file;
  const std::string& _path;
};

}  // namespace

std::uint32_t ElfImage::symbol(const std::string& name) const {
  auto found = symbols.find(name);
  if (found == symbols.end()) {
    throw ElfError(path + ": no symbol '" + name + "'");
  }
  return found->second;
}

ElfImage parse_elf(const std::vector<std::uint8_t>& file, const std::string& path) {
  Reader in(file, path);
  // 52 bytes is the ELF32 file header, so once this passes the fixed reads below, at offsets up to
  // 50, cannot fail.
  if (file.size() < 52) {
    in.fail("too short for an ELF header (" + std::to_string(file.size()) + " bytes)");
  }
  if (file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F') {
    in.fail("not an ELF file (bad magic)");
  }
  // Byte 4 is the class (1 = 32-bit) and byte 5 the data encoding (1 = little-endian), which is
  // the only byte order Reader decodes.
  if (file[4] != 1 || file[5] != 1) {
    in.fail("not a little-endian 32-bit ELF file");
  }
  if (std::uint16_t machine = in.u16(18, "machine"); machine != kMachineXtensa) {
    in.fail("built for machine " + std::to_string(machine) + ", not Xtensa (94)");
  }
  ElfImage image;
  image.path = path;
  image.entry = in.u32(24, "entry");
  const std::uint32_t phoff = in.u32(28, "program header offset");
  const std::uint32_t shoff = in.u32(32, "section header offset");
  const std::uint16_t phentsize = in.u16(42, "program header size");
  const std::uint16_t phnum = in.u16(44, "program header count");
  const std::uint16_t shentsize = in.u16(46, "section header size");
  const std::uint16_t shnum = in.u16(48, "section header count");
  const std::uint16_t shstrndx = in.u16(50, "section name table index");
  // 32 and 40 are the ELF32 program and section header sizes. Larger entries are accepted and
  // stepped over by their stated size; only their leading fields are read.
  if ((phnum != 0 && phentsize < 32) || (shnum != 0 && shentsize < 40)) {
    in.fail("header entries too small");
  }

  for (std::uint16_t i = 0; i < phnum; ++i) {
    // The product is taken in 64 bits, so a bogus count or size cannot wrap around 32 bits and
    // land back inside the file.
    const std::uint64_t at = phoff + std::uint64_t{i} * phentsize;
    if (in.u32(at, "program header") != kLoadSegment) {
      continue;
    }
    ElfSegment segment;
    const std::uint32_t offset = in.u32(at + 4, "segment offset");
    // Offset 12 is the physical address. It is used as the load address instead of the virtual
    // address at offset 8.
    segment.address = in.u32(at + 12, "segment address");  // physical = load address
    const std::uint32_t file_size = in.u32(at + 16, "segment file size");
    segment.memory_size = in.u32(at + 20, "segment memory size");
    segment.executable = (in.u32(at + 24, "segment flags") & kSegmentExec) != 0;
    // Memory size may exceed file size, with the rest zero-filled, but never the reverse.
    if (file_size > segment.memory_size) {
      in.fail("segment " + std::to_string(i) + " has more file bytes than memory bytes");
    }
    segment.bytes = in.bytes(offset, file_size, "segment contents");
    image.segments.push_back(std::move(segment));
  }
  if (image.segments.empty()) {
    in.fail("no loadable segment");
  }

  // Without section headers the image can still be loaded, but it has no symbols or sections, so
  // symbol() throws for every name.
  if (shnum == 0) {
    return image;
  }
  auto section_at = [&](std::uint32_t index) { return shoff + std::uint64_t{index} * shentsize; };
  if (shstrndx >= shnum) {
    in.fail("section name table index " + std::to_string(shstrndx) + " out of range");
  }
  // Offsets 16 and 20 of a section header are its file offset and size. The name table's end
  // bounds every section-name read below.
  const std::uint32_t names_offset = in.u32(section_at(shstrndx) + 16, "section name table");
  const std::uint32_t names_size = in.u32(section_at(shstrndx) + 20, "section name table");
  for (std::uint16_t i = 0; i < shnum; ++i) {
    const std::uint64_t at = section_at(i);
    const std::uint32_t type = in.u32(at + 4, "section type");
    const std::uint32_t flags = in.u32(at + 8, "section flags");
    const std::uint32_t address = in.u32(at + 12, "section address");
    const std::uint32_t offset = in.u32(at + 16, "section offset");
    const std::uint32_t size = in.u32(at + 20, "section size");
    // Symbol tables are read whether or not they are allocated. link names the string table that
    // holds their names.
    if (type == kSymbolTable) {
      const std::uint32_t link = in.u32(at + 24, "symbol table link");
      if (link >= shnum) {
        in.fail("symbol table names section " + std::to_string(link) + ", which does not exist");
      }
      const std::uint32_t strings = in.u32(section_at(link) + 16, "symbol names");
      const std::uint32_t strings_size = in.u32(section_at(link) + 20, "symbol names");
      // Entries are 16 bytes, with the name offset at 0 and the value at 4. The loop condition
      // drops a trailing partial entry.
      for (std::uint32_t s = 16; s + 16 <= size; s += 16) {  // entry 0 is the null symbol
        const std::uint32_t name = in.u32(std::uint64_t{offset} + s, "symbol");
        const std::uint32_t value = in.u32(std::uint64_t{offset} + s + 4, "symbol");
        // A name of 0 means no name. A name offset past the string table is skipped without
        // failing. When two symbols share a name, emplace keeps the first one seen.
        if (name != 0 && name < strings_size) {
          image.symbols.emplace(in.string(std::uint64_t{strings} + name, std::uint64_t{strings} + strings_size, "symbol name"),
                                value);
        }
      }
    }
    // Only allocated sections that occupy file bytes become ElfSections; a symbol table has
    // already been handled above either way.
    if ((flags & kSectionAlloc) == 0 || type == kNoBits || size == 0) {
      continue;
    }
    ElfSection section;
    const std::uint32_t name = in.u32(at, "section name");
    if (name >= names_size) {
      in.fail("section " + std::to_string(i) + " has a name outside the name table");
    }
    section.name = in.string(std::uint64_t{names_offset} + name, std::uint64_t{names_offset} + names_size, "section name");
    section.address = address;
    section.executable = (flags & kSectionExec) != 0;
    section.bytes = in.bytes(offset, size, "section contents");
    image.sections.push_back(std::move(section));
  }
  return image;
}

// The file is read whole, in binary. Failing to open it is the only error raised here; all other
// checks happen in parse_elf.
ElfImage read_elf(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    throw ElfError(path + ": cannot open");
  }
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  return parse_elf(file, path);
}

}  // namespace tovask::xtensa_test
