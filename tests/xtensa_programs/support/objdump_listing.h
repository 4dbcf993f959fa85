#pragma once
// The lines of `objdump -d` output that stand for bytes of code, classified: instructions,
// literal words (printed with no mnemonic), bytes objdump shows as data (".byte"), and
// encodings the lx106 tools do not know ("excw").

#include <cstdint>
#include <string>
#include <vector>

namespace tovask::xtensa_test {

struct ListedLine {
  enum class Kind { instruction, literal, data_byte, unknown_to_lx106 };
  Kind kind = Kind::instruction;
  std::uint32_t address = 0;
  unsigned length = 0;   // bytes, from the printed hex word
  std::string text;      // normalised: see normalise_objdump_text
  std::string raw;       // the line as printed
};

// Lines of the sections whose names are in `sections` (e.g. {".text"}).
std::vector<ListedLine> parse_objdump(const std::string& listing, const std::vector<std::string>& sections);

// Single blanks instead of tabs and runs of blanks; no "<symbol+offset>" annotations; no
// literal value after an L32R target.
std::string normalise_objdump_text(const std::string& text);

}  // namespace tovask::xtensa_test
