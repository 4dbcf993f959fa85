/*
 * Reads a whole 32-bit little-endian RISC-V ELF file into memory and pulls out the entry point,
 * the loadable segments, the executable sections and the symbol table entries. Reader wraps the
 * byte vector with little-endian field reads that throw on truncation, and the constructor walks
 * the program headers, then the section headers, using the fixed offsets of the ELF32 layout.
 * Section names come from the section-name string table, and symbol names from whichever string
 * table each symbol table links to.
 */
#include "support/riscv_elf.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tovask::riscv_test {
namespace {

constexpr std::uint16_t kMachineRiscv = 243;
constexpr std::uint32_t kLoad = 1, kSymbolTable = 2, kExecutable = 4;

struct Reader {
  const std::vector<std::uint8_t>& bytes;
  const std::string& path;
  // Assembles the four bytes low byte first; only the top byte is widened before its shift.
  std::uint32_t u32(std::size_t at) const {
    check(at, 4);
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
  }
  std::uint16_t u16(std::size_t at) const {
    check(at, 2);
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  void check(std::size_t at, std::size_t n) const {
    // Written as size - at < n instead of at + n > size, so a huge offset from a corrupt header
    // cannot wrap the sum.
    if (at > bytes.size() || bytes.size() - at < n) throw std::runtime_error(path + ": truncated ELF file");
  }
  std::vector<std::uint8_t> slice(std::size_t at, std::size_t n) const {
    check(at, n);
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)};
  }
  // Reads a NUL-terminated string; it stops quietly at the end of the file instead of throwing.
  std::string text(std::size_t at) const {
    std::string s;
    while (at < bytes.size() && bytes[at] != 0) s += static_cast<char>(bytes[at++]);
    return s;
  }
};

}  // namespace

RiscvElf::RiscvElf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(path + ": cannot open");
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const Reader r{bytes, path};
  // Requires the identification word, class byte 1, data byte 1 and the RISC-V machine number, in
  // that order.
  if (r.u32(0) != 0x464C457Fu || bytes[4] != 1 || bytes[5] != 1 || r.u16(18) != kMachineRiscv) {
    throw std::runtime_error(path + ": not a 32-bit little-endian RISC-V ELF file");
  }
  entry = r.u32(24);
  const std::uint32_t phoff = r.u32(28), shoff = r.u32(32);
  const std::uint16_t phentsize = r.u16(42), phnum = r.u16(44), shentsize = r.u16(46), shnum = r.u16(48);
  const std::uint16_t shstrndx = r.u16(50);
  // Each program header sits at phoff + i * phentsize; headers that are not PT_LOAD are skipped.
  for (unsigned i = 0; i < phnum; ++i) {
    const std::size_t at = phoff + std::size_t{i} * phentsize;
    if (r.u32(at) != kLoad) continue;
    // Takes the address from offset 12, memory size from offset 20, and the file bytes from the
    // offset and file size at 4 and 16.
    segments.push_back({r.u32(at + 12), r.u32(at + 20), r.slice(r.u32(at + 4), r.u32(at + 16))});
  }
  const auto section = [&](unsigned i) { return shoff + std::size_t{i} * shentsize; };
  // File offset of the section-name string table, from the sh_offset field of section shstrndx.
  const std::size_t names = r.u32(section(shstrndx) + 16);
  for (unsigned i = 0; i < shnum; ++i) {
    const std::size_t at = section(i);
    const std::uint32_t type = r.u32(at + 4), flags = r.u32(at + 8);
    // Type 1 sections with the executable flag are kept whole, named through the section-name
    // table.
    if (type == 1 && (flags & kExecutable) != 0) {
      code.push_back({r.text(names + r.u32(at)), r.u32(at + 12), r.slice(r.u32(at + 16), r.u32(at + 20))});
    }
    if (type == kSymbolTable) {
      // A symbol table's sh_link field names its string table; its sh_offset gives where the
      // symbol names start.
      const std::size_t strings = r.u32(section(r.u32(at + 24)) + 16);
      const std::uint32_t offset = r.u32(at + 16), size = r.u32(at + 20);
      // Symbols are 16-byte entries: the name offset at 0 and the value at 4; a trailing partial
      // entry is ignored.
      for (std::uint32_t s = 0; s + 16 <= size; s += 16) {
        const std::string name = r.text(strings + r.u32(offset + s));
        // Unnamed entries are dropped, and emplace keeps the first value when a name repeats.
        if (!name.empty()) symbols.emplace(name, r.u32(offset + s + 4));
      }
    }
  }
}

std::uint32_t RiscvElf::symbol(const std::string& name) const {
  const auto found = symbols.find(name);
  // A missing symbol throws instead of returning a default address.
  if (found == symbols.end()) throw std::runtime_error("no symbol " + name);
  return found->second;
}

}  // namespace tovask::riscv_test
