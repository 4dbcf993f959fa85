#include "support/objdump_listing.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace tovask::xtensa_test {

std::string normalise_objdump_text(const std::string& text) {
  // Drop "<...>" annotations (they may nest no deeper than one level).
  std::string plain;
  int depth = 0;
  for (char c : text) {
    if (c == '<') {
      ++depth;
    } else if (c == '>' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      plain.push_back(c);
    }
  }
  std::string out;
  for (char c : plain) {
    if (c == '\t' || c == ' ') {
      if (!out.empty() && out.back() != ' ') {
        out.push_back(' ');
      }
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == ' ') {
    out.pop_back();
  }
  for (std::size_t at = out.find(" )"); at != std::string::npos; at = out.find(" )")) {
    out.erase(at, 1);  // "(3ffe0000 <sym>)" lost its annotation, not its blank
  }
  // "l32r a1, 40100000 (40000000)": the value in parentheses is the literal, read from memory.
  if (out.rfind("l32r ", 0) == 0) {
    static const std::regex literal_value(" \\([0-9a-f]+\\)$");
    out = std::regex_replace(out, literal_value, "");
  }
  return out;
}

std::vector<ListedLine> parse_objdump(const std::string& listing, const std::vector<std::string>& sections) {
  static const std::regex section_header("^Disassembly of section (\\S+):\\s*$");
  // "40100004:\tffff11        \tl32r\ta1, ..." ; literals have nothing after the word.
  static const std::regex code_line("^\\s*([0-9a-f]+):\\t([0-9a-f]+) *\\t?(.*)$");
  std::vector<ListedLine> lines;
  bool wanted = false;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch match;
    if (std::regex_match(line, match, section_header)) {
      wanted = std::find(sections.begin(), sections.end(), match[1].str()) != sections.end();
      continue;
    }
    if (!wanted || !std::regex_match(line, match, code_line)) {
      continue;
    }
    ListedLine listed;
    listed.raw = line;
    listed.address = static_cast<std::uint32_t>(std::stoul(match[1].str(), nullptr, 16));
    listed.length = static_cast<unsigned>(match[2].str().size() / 2);
    listed.text = normalise_objdump_text(match[3].str());
    if (listed.text.empty()) {
      listed.kind = ListedLine::Kind::literal;
    } else if (listed.text.rfind(".byte", 0) == 0) {
      listed.kind = ListedLine::Kind::data_byte;
    } else if (listed.text == "excw" && listed.length != 3) {
      listed.kind = ListedLine::Kind::unknown_to_lx106;
    } else if (listed.text == "excw") {
      // The real EXCW is 0x002080; any other 24-bit word printed as excw is an instruction
      // the lx106 lacks.
      listed.kind = match[2].str() == "002080" ? ListedLine::Kind::instruction : ListedLine::Kind::unknown_to_lx106;
    }
    lines.push_back(std::move(listed));
  }
  return lines;
}

}  // namespace tovask::xtensa_test
