// The ELF reader on small hand-made files: what it keeps, and one malformed file per error.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>

#include "engine/image/elf_file.h"
#include "tests/image/image_test_support.h"
#include "tests/support/capture_output.h"

namespace tovask {
namespace {

using test::fatal_message;
using test::filled;

// One section for build_elf to lay out; type is the raw sh_type value (1 for contents in the file,
// 8 for none, 3 for a string table).
struct Section {
  std::string name;
  std::uint32_t type;
  std::uint32_t addr;
  Bytes data;
};

// Header, section contents, the name table, then the section table (null entry, the given
// sections, the name table's own entry last).
struct ElfBuild {
  Bytes file;
  // File offset of the section header table; entry i lies at shoff + 40 * i, with the null entry
  // at i = 0.
  std::size_t shoff = 0;
  std::size_t names_offs = 0;  // file offset of the name table
  // The given sections plus the null entry and the name table's, so the name table's index is
  // shnum - 1.
  std::uint16_t shnum = 0;
};

// Lays out everything after a zeroed 52-byte header first, then fills the header in once the table
// offset and count are known. Contents go in back to back with no padding, so the first section's
// data always starts at offset 52.
ElfBuild build_elf(const std::vector<Section>& sections, std::uint32_t entry = 0x40100004) {
  ElfBuild b;
  b.file.assign(52, 0);
  std::vector<std::uint32_t> offsets, name_offs;
  for (const Section& s : sections) {
    offsets.push_back(static_cast<std::uint32_t>(b.file.size()));
    append(b.file, s.data);
  }
  // The name table begins with a zero byte so offset 0 is the null entry's empty name; each name
  // follows with its terminator, so with SAMPLE .text sits at 1 and .debug_info at 7.
  Bytes names{0};
  for (const Section& s : sections) {
    name_offs.push_back(static_cast<std::uint32_t>(names.size()));
    append(names, to_bytes(s.name));
    names.push_back(0);
  }
  const auto shstrtab_name = static_cast<std::uint32_t>(names.size());
  append(names, to_bytes(".shstrtab"));
  names.push_back(0);
  b.names_offs = b.file.size();
  append(b.file, names);
  b.shoff = b.file.size();
  // One 40-byte section header: name, type, flags, addr, offset, size, then link, info, alignment
  // and entry size all zero.
  auto header = [&](std::uint32_t name, std::uint32_t type, std::uint32_t addr, std::uint32_t offs, std::uint32_t size) {
    Bytes h = pack_u32le({name, type, 0, addr, offs, size, 0, 0, 0, 0});
    append(b.file, h);
  };
  header(0, 0, 0, 0, 0);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    header(name_offs[i], sections[i].type, sections[i].addr, offsets[i], static_cast<std::uint32_t>(sections[i].data.size()));
  }
  // Type 3 is a string table; AWrongNameTableTypeIsOnlyAWarning overwrites exactly this value.
  header(shstrtab_name, 3, 0, static_cast<std::uint32_t>(b.names_offs), static_cast<std::uint32_t>(names.size()));
  b.shnum = static_cast<std::uint16_t>(sections.size() + 2);

  Bytes& f = b.file;
  // Identification bytes: the magic, then class 1 (32-bit), data 1 (little-endian) and version 1.
  f[0] = 0x7F, f[1] = 'E', f[2] = 'L', f[3] = 'F', f[4] = 1, f[5] = 1, f[6] = 1;
  auto put16 = [&](std::size_t at, std::uint16_t v) { f[at] = static_cast<std::uint8_t>(v), f[at + 1] = static_cast<std::uint8_t>(v >> 8); };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // e_type 2 (executable) and e_machine 94 (Xtensa). The program header fields at 28, 42 and 44
  // stay zero, so there is no program header table unless build_full_elf adds one.
  put16(16, 2);
  put16(18, 94);
  put32(24, entry);
  put32(32, static_cast<std::uint32_t>(b.shoff));
  // Header size, section entry size 40, entry count, and the name table's index as the last entry.
  put16(40, 52);
  put16(46, 40);
  put16(48, b.shnum);
  put16(50, static_cast<std::uint16_t>(b.shnum - 1));
  return b;
}

void set16(Bytes& f, std::size_t at, std::uint16_t v) {
  f[at] = static_cast<std::uint8_t>(v);
  f[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void set32(Bytes& f, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Six sections of which the reader keeps three; .text's 10 bytes also make the four-byte padding
// visible.
const std::vector<Section> SAMPLE = {
    {".text", 1, 0x40100000, filled(10)},
    {".debug_info", 1, 0, filled(20)},   // debugging information at address 0: left out
    {".bss", 8, 0x3FFE9000, {}},          // no contents in the file: left out
    {".empty", 1, 0x3FFE9100, {}},        // nothing to load: left out
    {".data", 1, 0x3FFE8000, filled(8, 40)},
    {".irom0.text", 1, 0x40201010, filled(16, 80)},
};

TEST(ElfFile, KeepsLoadableSectionsInTableOrderPaddedToFourBytes) {
  const ElfBuild b = build_elf(SAMPLE);
  testing::CaptureOutput out;
  ELFFile elf(b.file, "t.elf");
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(elf.entrypoint, 0x40100004u);
  ASSERT_EQ(elf.sections.size(), 3u);
  // .text's 10 bytes are padded with zeros to 12, the next multiple of four, hence len 0x0000c.
  EXPECT_EQ(elf.sections[0].repr(), ".text len 0x0000c load 0x40100000");
  EXPECT_EQ(elf.sections[0].data, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}));
  EXPECT_EQ(elf.sections[1].name, ".data");
  EXPECT_EQ(elf.sections[2].name, ".irom0.text");
  EXPECT_EQ(elf.get_section(".data").addr, 0x3FFE8000u);
  // The FatalError handler comes first, so the test fails if looking up an absent name throws the
  // engine's error instead of a plain runtime_error.
  try {
    elf.get_section(".nothing");
    FAIL();
  } catch (const FatalError&) {
    FAIL() << "a general error is expected";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No section .nothing in ELF file");
  }
}

TEST(ElfFile, AWrongNameTableTypeIsOnlyAWarning) {
  ElfBuild b = build_elf(SAMPLE);
  // Byte 4 of the last entry is the low byte of the name table's type field, changed from 3 to 7.
  b.file[b.shoff + 40 * (b.shnum - 1) + 4] = 7;
  testing::CaptureOutput out;
  ELFFile elf(b.file, "t.elf");
  EXPECT_EQ(out.text(), "WARNING: ELF file has incorrect STRTAB section type 0x07\n");
  EXPECT_EQ(elf.sections.size(), 3u);
}

// A section the file does not hold whole is refused, naming it: clipped, it would make an
// image that looks valid and is not what was linked.
TEST(ElfFile, SectionsPastTheEndOfTheFileAreRefused) {
  struct Case {
    const char* what;
    std::uint32_t offset, size;
  };
  // The last case wraps in 32 bits: 0xFFFFFF00 + 0x200 is 0x100 there, so only a bounds check that
  // does not wrap refuses it.
  for (const Case& c : {Case{"claims 0x1000 bytes", 52, 0x1000}, Case{"far past the end", 0x7FFFFFF0, 64},
                        Case{"size 0xFFFFFFFF", 52, 0xFFFFFFFF}, Case{"offset plus size wraps", 0xFFFFFF00, 0x200}}) {
    SCOPED_TRACE(c.what);
    ElfBuild b = build_elf({{".text", 1, 0x40100000, filled(8)}});
    // shoff + 40 is the .text header, the entry after the null one; its offset field is at +16 and
    // its size at +20.
    set32(b.file, b.shoff + 40 + 16, c.offset);
    set32(b.file, b.shoff + 40 + 20, c.size);
    EXPECT_EQ(fatal_message([&] { ELFFile(b.file, "t.elf"); }),
              fmt::sprintf("t.elf: section .text (offset 0x%x, size 0x%x) ends past the end of the 0x%x-byte file. "
                           "Truncated ELF file?",
                           c.offset, c.size, b.file.size()));
  }
}

TEST(ElfFile, MalformedFilesAreFatalErrorsNamingTheFault) {
  const ElfBuild good = build_elf(SAMPLE);
  auto with = [&](auto change) {
    Bytes f = good.file;
    change(f);
    return f;
  };
  // Each case changes one thing in the good file: e_machine at 18, entry size at 46, count at 48,
  // name index at 50 (9, past the 8 entries). Bytes 32 to 34 make e_shoff 0x10000; cutting 50
  // bytes removes the end of the section table; the name table's size field shrinks to 3; 0xC3
  // 0x28 overwrite the 't' and 'e' of .text, a lead byte without a continuation byte.
  struct Case {
    const char* what;
    Bytes file;
    std::string message;
  } cases[] = {
      {"short header", Bytes(good.file.begin(), good.file.begin() + 20),
       "Failed to read a valid ELF header from t.elf: file is 20 bytes, the header needs 52"},
      {"magic", with([](Bytes& f) { f[1] = 'X'; }), "t.elf has invalid ELF magic header"},
      {"machine", with([](Bytes& f) { set16(f, 18, 3); }),
       "t.elf does not appear to be an Xtensa ELF file. e_machine=0003"},
      {"entry size", with([](Bytes& f) { set16(f, 46, 0x20); }),
       "t.elf has unexpected section header entry size 0x20 (not 0x28)"},
      {"no sections", with([](Bytes& f) { set16(f, 48, 0); }), "t.elf has 0 section headers"},
      {"table past the end", with([](Bytes& f) { f[32] = 0x00, f[33] = 0x00, f[34] = 0x01; }),
       "No section header found at offset 10000 in ELF file."},
      {"table cut short", Bytes(good.file.begin(), good.file.end() - 50),
       fmt::sprintf("Only read 0x%x bytes from section header (expected 0x%x.) Truncated ELF file?",
                    40 * good.shnum - 50, 40 * good.shnum)},
      {"name table index", with([](Bytes& f) { set16(f, 50, 9); }), "ELF file has no STRTAB section at shstrndx 9"},
      {"name outside the table", with([&](Bytes& f) { f[good.shoff + 40] = 0xF0; }),
       fmt::sprintf("t.elf: a section name lies at offset 0xf0, outside the 0x%x-byte name table",
                    good.shoff - good.names_offs)},
      {"name without end", with([&](Bytes& f) { f[f.size() - 40 + 20] = 3; }),  // the table is "\0.t"
       "t.elf: the section name at offset 0x1 of the name table has no terminating zero byte"},
      {"name not UTF-8", with([&](Bytes& f) { f[good.names_offs + 2] = 0xC3; f[good.names_offs + 3] = 0x28; }),
       "t.elf: the section name at offset 0x1 of the name table is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fatal_message([&] { ELFFile(c.file, "t.elf"); }), c.message) << c.what;
  }
}

// Read whole: every section header with its unpadded contents, the symbols (by name, through
// the table the symbol table links to) and the loadable program segments.
struct FullBuild {
  ElfBuild elf;
  // File offset of the program header table, appended after the section table.
  std::size_t phoff = 0;
};

// SAMPLE plus a symbol table naming two symbols out of the section name table, and a program
// header table of one loadable segment (.text, executable, 6 bytes more in memory) and one
// other entry.
FullBuild build_full_elf() {
  // The symbol table's 48 bytes are three 16-byte entries: the null symbol, then for each of two
  // symbols its name offset, value, size and zeroed info, other and section index.
  std::vector<Section> sections = SAMPLE;
  // Symbol names are offsets into the name table: 1 is ".text", 7 is ".debug_info".
  sections.push_back({".symtab", 2, 0, pack_u32le({0, 0, 0, 0, 1, 0x40100004, 0, 0, 7, 0x1234, 0, 0})});
  FullBuild b{build_elf(sections)};
  Bytes& f = b.elf.file;
  // The symbol table is entry 7: the null entry, the six SAMPLE sections, then it.
  const std::size_t symtab_header = b.elf.shoff + 40 * (sections.size());
  set32(f, symtab_header + 24, b.elf.shnum - 1u);  // its names: the section name table
  b.phoff = f.size();
  // Program header words: type, offset, vaddr, paddr, file size, memory size, flags, alignment.
  // Type 1 at offset 52 covers .text's 10 bytes, 16 in memory, flags 5 including the execute bit;
  // the second entry's type 4 is not a loadable one.
  append(f, pack_u32le({1, 52, 0x40100000, 0x40100000, 10, 16, 5, 4}));
  append(f, pack_u32le({4, 0, 0, 0, 0, 0, 4, 4}));
  // e_phoff, then program entry size 32 and count 2.
  set32(f, 28, static_cast<std::uint32_t>(b.phoff));
  set16(f, 42, 32);
  set16(f, 44, 2);
  return b;
}

TEST(ElfFile, ReadWholeKeepsSectionHeadersSymbolsAndSegments) {
  const FullBuild b = build_full_elf();
  const ELFFile loadable(b.elf.file, "t.elf");
  // Without Detail::everything these tables stay empty although the file holds them.
  EXPECT_TRUE(loadable.section_headers.empty());
  EXPECT_TRUE(loadable.symbols.empty());
  EXPECT_TRUE(loadable.segments.empty());

  const ELFFile elf(b.elf.file, "t.elf", ELFFile::Detail::everything);
  EXPECT_EQ(elf.sections.size(), 3u);
  // Nine headers: the null entry, six SAMPLE sections, .symtab and the name table; unlike
  // sections, every one is kept, .bss and .debug_info included.
  ASSERT_EQ(elf.section_headers.size(), 9u);
  EXPECT_EQ(elf.section_headers[0].name, "");
  const ELFFile::SectionHeader* text = elf.find_section_header(".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->addr, 0x40100000u);
  // Contents here are unpadded: 10 bytes, where sections[0] holds 12.
  EXPECT_EQ(text->data, filled(10));
  const ELFFile::SectionHeader* bss = elf.find_section_header(".bss");
  ASSERT_NE(bss, nullptr);
  EXPECT_EQ(bss->type, ELFFile::SEC_TYPE_NOBITS);
  EXPECT_TRUE(bss->data.empty());
  EXPECT_EQ(elf.find_section_header(".nothing"), nullptr);

  EXPECT_EQ(elf.symbols, (std::map<std::string, std::uint32_t>{{".text", 0x40100004}, {".debug_info", 0x1234}}));
  EXPECT_EQ(elf.symbol(".text"), 0x40100004u);
  EXPECT_EQ(elf.find_symbol("missing"), std::nullopt);
  EXPECT_EQ(fatal_message([&] { elf.symbol("missing"); }), "t.elf: no symbol 'missing'");

  ASSERT_EQ(elf.segments.size(), 1u);
  EXPECT_EQ(elf.segments[0].addr, 0x40100000u);
  // Only the type 1 entry becomes a segment; memory_size keeps 16 while data holds just the 10
  // bytes in the file.
  EXPECT_EQ(elf.segments[0].memory_size, 16u);
  EXPECT_EQ(elf.segments[0].data, filled(10));
  EXPECT_TRUE(elf.segments[0].executable);
}

TEST(ElfFile, ReadWholeRefusesMalformedTablesNamingTheFault) {
  const FullBuild good = build_full_elf();
  // The .symtab header, entry 7 as in build_full_elf.
  const std::size_t symtab_header = good.elf.shoff + 40 * 7;
  auto with = [&](auto change) {
    Bytes f = good.elf.file;
    change(f);
    return f;
  };
  // The section past the end is .debug_info, entry 2, whose data follows .text's 10 bytes at 52 +
  // 10. A link of 40 names a section beyond the 9 there are. 200 program entries of 32 bytes make
  // 0x1900 bytes. At phoff + 4 lies the segment's offset, and at phoff + 20 its memory size, set
  // to 4 against 10 in the file.
  struct Case {
    const char* what;
    Bytes file;
    std::string message;
  } cases[] = {
      {"64-bit", with([](Bytes& f) { f[4] = 2; }), "t.elf is not a 32-bit little-endian ELF file"},
      {"big-endian", with([](Bytes& f) { f[5] = 2; }), "t.elf is not a 32-bit little-endian ELF file"},
      {"section past the end", with([&](Bytes& f) { set32(f, good.elf.shoff + 40 * 2 + 20, 0x10000); }),
       fmt::sprintf("t.elf: section .debug_info (offset 0x%x, size 0x10000) ends past the end of the 0x%x-byte file. "
                    "Truncated ELF file?", 52 + 10, good.elf.file.size())},
      {"symbol names' section", with([&](Bytes& f) { set32(f, symtab_header + 24, 40); }),
       "t.elf: the symbol table .symtab names section 40 for its symbol names, which does not exist"},
      {"program entry size", with([](Bytes& f) { set16(f, 42, 36); }),
       "t.elf has unexpected program header entry size 0x24 (not 0x20)"},
      {"program table past the end", with([](Bytes& f) { set16(f, 44, 200); }),
       fmt::sprintf("t.elf: the program header table (offset 0x%x, 0x1900 bytes) ends past the end of the 0x%x-byte "
                    "file", good.phoff, good.elf.file.size())},
      {"segment past the end", with([&](Bytes& f) { set32(f, good.phoff + 4, 0x7FFFFFF0); }),
       fmt::sprintf("t.elf: program segment 0 (offset 0x7ffffff0, size 0xa) ends past the end of the 0x%x-byte file. "
                    "Truncated ELF file?", good.elf.file.size())},
      {"segment larger on file", with([&](Bytes& f) { set32(f, good.phoff + 20, 4); }),
       "t.elf: program segment 0 holds 0xa bytes in the file, more than its 0x4 in memory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fatal_message([&] { ELFFile(c.file, "t.elf", ELFFile::Detail::everything); }), c.message) << c.what;
  }
  // A symbol name outside its table.
  Bytes f = good.elf.file;
  // The symbol table's file offset, taken from its header; 16 bytes on is the name field of the
  // first symbol after the null one.
  const std::size_t symtab_offs = get_u32le(f, symtab_header + 16);
  set32(f, symtab_offs + 16, 0xF0);
  // Symbol names come from the section name table through the link, so the table's size is again
  // shoff - names_offs.
  EXPECT_EQ(fatal_message([&] { ELFFile(f, "t.elf", ELFFile::Detail::everything); }),
            fmt::sprintf("t.elf: a symbol name lies at offset 0xf0, outside the 0x%x-byte symbol name table",
                         good.elf.shoff - good.elf.names_offs));
}

}  // namespace
}  // namespace tovask
