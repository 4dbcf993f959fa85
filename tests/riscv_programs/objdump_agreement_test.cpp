// The disassembler against riscv64-unknown-elf-objdump -d -M no-aliases on every program
// built here: same length and same text for every instruction. Lines objdump prints as data
// (.word, .short, .byte: what no instruction decodes to) are skipped.

#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/riscv/disassembler.h"
#include "support/riscv_elf.h"
#include "support/subprocess.h"

namespace tovask::riscv_test {
namespace {

// Each name becomes one test instance, reading "<name>.elf" from TOVASK_RISCV_PROGRAM_DIR.
const std::vector<std::string> kElfs = {"arith-Os",   "arith-O2",   "muldiv-Os",  "muldiv-O2", "memory-Os",
                                        "memory-O2",  "control-Os", "control-O2", "compressed", "csr",
                                        "traps",      "misaligned"};

// length is the byte count taken from objdump's hex column, two digits per byte.
struct Listed {
  std::uint32_t address = 0;
  unsigned length = 0;
  std::string text;
};

// "80000010:\t00a12623          \tsw\ta0,12(sp)\t# comment" -> address, length from the hex
// bytes, "sw\ta0,12(sp)"; the "<symbol>" after a target and "# ..." comments are dropped.
std::vector<Listed> parse(const std::string& listing) {
  std::vector<Listed> lines;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    // Only lines with a colon followed by a tab can be instruction lines; headers and symbol
    // labels are skipped here.
    const std::size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    std::string address = line.substr(0, colon);
    address.erase(0, address.find_first_not_of(' '));
    // The part before the colon must be lowercase hex after its leading spaces are trimmed, or the
    // line is not an address line.
    if (address.empty() || address.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    const std::size_t hex_end = line.find('\t', colon + 2);
    if (hex_end == std::string::npos) continue;
    std::string bytes = line.substr(colon + 2, hex_end - colon - 2);
    std::string digits;
    // Spaces in the hex column are dropped, so "00a12623" gives 8 digits and 4 bytes, and a
    // compressed "4501" gives 2.
    for (char c : bytes) {
      if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    }
    std::string text = line.substr(hex_end + 1);
    if (const std::size_t comment = text.find(" #"); comment != std::string::npos) text.erase(comment);
    if (const std::size_t annotation = text.find(" <"); annotation != std::string::npos) text.erase(annotation);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    // rfind with position 0 is a prefix test; data directives have no disassembly to compare
    // against.
    if (text.rfind(".word", 0) == 0 || text.rfind(".short", 0) == 0 || text.rfind(".byte", 0) == 0) continue;
    lines.push_back({static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)),
                     static_cast<unsigned>(digits.size() / 2), text});
  }
  return lines;
}

class RiscvObjdumpAgreement : public ::testing::TestWithParam<std::string> {};

TEST_P(RiscvObjdumpAgreement, DisassemblerMatchesObjdump) {
  const std::string path = std::string(TOVASK_RISCV_PROGRAM_DIR) + "/" + GetParam() + ".elf";
  const RiscvElf elf(path);
  // no-aliases makes objdump print base mnemonics instead of pseudo-instructions; the 30-second
  // limit bounds a hung tool.
  const tovask::xtensa_test::ProgramOutput listing =
      tovask::xtensa_test::run_program({TOVASK_RISCV_OBJDUMP, "-d", "-M", "no-aliases", path}, std::chrono::seconds(30));
  ASSERT_TRUE(listing.ok) << listing.error;
  unsigned compared = 0;
  std::vector<std::string> disagreements;
  for (const Listed& line : parse(listing.output)) {
    const RiscvElf::CodeSection* section = nullptr;
    for (const RiscvElf::CodeSection& s : elf.code) {
      // The unsigned subtraction wraps for addresses below s.addr, so one comparison checks both
      // bounds. Example: 0x80000010 in a section at 0x80000000 with 0x100 bytes gives offset 0x10.
      // The last matching section wins.
      if (line.address - s.addr < s.data.size()) section = &s;
    }
    if (section == nullptr) {
      disagreements.push_back("objdump lists " + std::to_string(line.address) + ", which no code section holds");
      continue;
    }
    const std::uint32_t offset = line.address - section->addr;
    // Only the bytes from the offset to the section end are passed, so decoding cannot read past
    // the section.
    const tovask::riscv::Disassembly ours = tovask::riscv::disassemble(
        section->data.data() + offset, static_cast<unsigned>(section->data.size() - offset), line.address);
    ++compared;
    if (ours.text != line.text || ours.length != line.length) {
      std::ostringstream shown;
      shown << std::hex << line.address << ": objdump \"" << line.text << "\" (" << line.length << " bytes), ours \""
            << ours.text << "\" (" << ours.length << " bytes)";
      disagreements.push_back(shown.str());
    }
  }
  std::cout << path << ": " << compared << " instructions compared\n";
  // A lower bound, so that a listing that parses to almost nothing cannot pass with no
  // disagreements.
  EXPECT_GT(compared, 20u);
  std::ostringstream shown;
  // At most 25 disagreements are printed, while the message still gives the full count.
  for (std::size_t i = 0; i < disagreements.size() && i < 25; ++i) shown << disagreements[i] << "\n";
  EXPECT_TRUE(disagreements.empty()) << disagreements.size() << " of " << compared << " disagree:\n" << shown.str();
}

// gtest parameter names allow only letters, digits and underscores, so "arith-Os" becomes
// "arith_Os".
INSTANTIATE_TEST_SUITE_P(Elfs, RiscvObjdumpAgreement, ::testing::ValuesIn(kElfs), [](const auto& param_info) {
  std::string name = param_info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
});

}  // namespace
}  // namespace tovask::riscv_test
