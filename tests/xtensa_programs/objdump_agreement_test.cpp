// The disassembler against the cross objdump on every ELF the project builds for the chips
// (the test programs and the stub firmware): same length and same text for every
// instruction, only the length where objdump prints "excw" (an encoding the lx106 lacks).
// Literal words and bytes objdump shows as data are not instructions and are skipped.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/image/elf_file.h"
#include "sim/xtensa/core.h"
#include "sim/xtensa/disassembler.h"
#include "support/objdump_listing.h"
#include "support/subprocess.h"

namespace tovask::xtensa_test {
namespace {

namespace xt = tovask::xtensa;

// One line of the disassembly list. A core other than "esp32" is disassembled with the lx106
// configuration.
struct ListedElf {
  std::string core;  // "lx106" or "esp32"
  std::string path;
};

// Lets gtest print the parameter as core and path in failure messages.
void PrintTo(const ListedElf& elf, std::ostream* out) { *out << elf.core << " " << elf.path; }

// Reads whitespace-separated core and path pairs until the first incomplete pair. A missing list
// file gives an empty vector, which EveryBuiltElfIsListed reports.
std::vector<ListedElf> listed_elfs() {
  std::vector<ListedElf> elfs;
  std::ifstream list(TOVASK_XTENSA_DISASSEMBLY_LIST);
  std::string core, path;
  while (list >> core >> path) {
    elfs.push_back({core, path});
  }
  return elfs;
}

// Bare hex digits without a prefix, as objdump prints addresses.
std::string hex(std::uint32_t value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

// compared counts every instruction checked, including those in length_only, which were checked by
// length alone.
struct Comparison {
  unsigned compared = 0;
  unsigned length_only = 0;
  std::vector<std::string> disagreements;
};

// Disassembles each instruction objdump lists at the address objdump gives, then compares its
// length and its normalised text.
Comparison compare_with_objdump(const ListedElf& elf) {
  Comparison result;
  const ELFFile image(elf.path, ELFFile::Detail::everything);
  // The core configuration decides which encodings the disassembler accepts.
  const xt::CoreConfig config = elf.core == "esp32" ? xt::CoreConfig::esp32() : xt::CoreConfig::lx106();
  std::vector<std::string> names;
  for (const ELFFile::SectionHeader& section : image.section_headers) {
    if (section.executable()) names.push_back(section.name);
  }
  // Runs the cross objdump with a 30-second limit. On failure a single disagreement is returned
  // and compared stays 0, so the test's count check fails as well.
  ProgramOutput listing = run_program({TOVASK_XTENSA_OBJDUMP, "-d", elf.path}, std::chrono::seconds(30));
  if (!listing.ok) {
    result.disagreements.push_back("objdump failed: " + listing.error);
    return result;
  }
  // Finds the executable section that holds the address. It hands back a pointer into that
  // section's data and the number of bytes left to the section's end, so decoding never reads past
  // it. For example, a section at 0x40100000 with 0x100 bytes gives 16 available bytes at
  // 0x401000F0.
  auto bytes_at = [&](std::uint32_t address, const std::uint8_t*& bytes, unsigned& available) {
    for (const ELFFile::SectionHeader& section : image.section_headers) {
      // Checking address >= section.addr first keeps the unsigned subtraction from wrapping.
      if (section.executable() && address >= section.addr && address - section.addr < section.data.size()) {
        bytes = section.data.data() + (address - section.addr);
        available = static_cast<unsigned>(section.data.size() - (address - section.addr));
        return true;
      }
    }
    return false;
  };
  for (const ListedLine& line : parse_objdump(listing.output, names)) {
    if (line.kind == ListedLine::Kind::literal || line.kind == ListedLine::Kind::data_byte) {
      continue;
    }
    const std::uint8_t* bytes = nullptr;
    unsigned available = 0;
    if (!bytes_at(line.address, bytes, available)) {
      result.disagreements.push_back("objdump lists " + hex(line.address) + ", which no code section holds");
      continue;
    }
    xt::Disassembly ours = xt::disassemble(config, bytes, available, line.address);
    std::string our_text = normalise_objdump_text(ours.text);
    bool agree = ours.length == line.length;
    // For an encoding objdump prints as "excw", only the length is compared.
    if (line.kind == ListedLine::Kind::unknown_to_lx106) {
      ++result.length_only;
    } else {
      agree = agree && our_text == line.text;
    }
    ++result.compared;
    if (!agree) {
      result.disagreements.push_back(hex(line.address) + ": objdump \"" + line.text + "\" (" +
                                     std::to_string(line.length) + " bytes), ours \"" + our_text + "\" (" +
                                     std::to_string(ours.length) + " bytes)");
    }
  }
  return result;
}

TEST(ObjdumpAgreement, EveryBuiltElfIsListed) {
  std::vector<ListedElf> elfs = listed_elfs();
  ASSERT_FALSE(elfs.empty()) << "no ELF listed in " << TOVASK_XTENSA_DISASSEMBLY_LIST;
  for (const ListedElf& elf : elfs) {
    EXPECT_TRUE(std::ifstream(elf.path).good()) << elf.path << " was not built";
  }
}

class ObjdumpAgreementTest : public ::testing::TestWithParam<ListedElf> {};

TEST_P(ObjdumpAgreementTest, DisassemblerMatchesObjdump) {
  const ListedElf& elf = GetParam();
  // An unbuilt file is skipped here and counted as a failure once, in EveryBuiltElfIsListed.
  if (!std::ifstream(elf.path).good()) {
    GTEST_SKIP() << elf.path << " is not built";  // reported by EveryBuiltElfIsListed
  }
  Comparison result = compare_with_objdump(elf);
  std::cout << elf.path << ": " << result.compared << " instructions compared, " << result.length_only
            << " of them by length only\n";
  // More than 20 instructions must be compared, so a listing that parsed to almost nothing cannot
  // pass.
  EXPECT_GT(result.compared, 20u) << "hardly any instruction compared in " << elf.path;
  std::ostringstream shown;
  // At most the first 25 disagreements go into the message; the total count is still reported.
  for (std::size_t i = 0; i < result.disagreements.size() && i < 25; ++i) {
    shown << result.disagreements[i] << "\n";
  }
  EXPECT_TRUE(result.disagreements.empty())
      << elf.path << ": " << result.disagreements.size() << " of " << result.compared << " instructions disagree:\n"
      << shown.str();
}

// The test name is the file's base name with every non-alphanumeric character made '_', as gtest
// requires. For example, ".../arith-Os.elf" becomes "arith_Os_elf".
INSTANTIATE_TEST_SUITE_P(Elfs, ObjdumpAgreementTest, ::testing::ValuesIn(listed_elfs()), [](const auto& param_info) {
  std::string name = param_info.param.path.substr(param_info.param.path.find_last_of('/') + 1);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
});

}  // namespace
}  // namespace tovask::xtensa_test
