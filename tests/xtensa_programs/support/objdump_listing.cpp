/*
 * Picks out the lines of `objdump -d` text that stand for bytes in chosen sections, and classifies
 * them. parse_objdump follows the current section through the "Disassembly of section" headers.
 * split_code_line breaks each candidate line into address, hex word and rest.
 * normalise_objdump_text reduces the rest to a comparable form, and its shape decides the kind.
 */
#include "support/objdump_listing.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace tovask::xtensa_test {

namespace {

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// "  40100004:\tffff11        \tl32r\ta1, ..." -> address, hex word, rest; literal words have
// no rest. False for any other line.
bool split_code_line(const std::string& line, std::string& address, std::string& word, std::string& rest) {
  // The address must be hex digits followed directly by a colon and a tab. A label line such as
  // "40100000 <main>:" ends at its colon and is refused.
  std::size_t at = line.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  std::size_t colon = line.find(':', at);
  if (colon == std::string::npos || colon == at || colon + 1 >= line.size() || line[colon + 1] != '\t') return false;
  address = line.substr(at, colon - at);
  if (!std::all_of(address.begin(), address.end(), is_hex_digit)) return false;
  // The word starts right after that tab, and half its digit count is the length, so "ffff11" is 3
  // bytes. Rest starts after the next tab; with no tab it stays empty, which later marks a
  // literal.
  std::size_t word_start = colon + 2;
  std::size_t word_end = word_start;
  while (word_end < line.size() && is_hex_digit(line[word_end])) ++word_end;
  if (word_end == word_start) return false;
  word = line.substr(word_start, word_end - word_start);
  std::size_t tab = line.find('\t', word_end);
  rest = tab == std::string::npos ? std::string() : line.substr(tab + 1);
  return true;
}

}  // namespace

std::string normalise_objdump_text(const std::string& text) {
  // Drop "<...>" annotations (they may nest no deeper than one level).
  std::string plain;
  // depth counts the '<' still open, so text at any nesting is dropped, while a '>' with nothing
  // open is kept.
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
  // Each run of tabs and blanks becomes one blank, and leading ones vanish because out is still
  // empty then.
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
  if (out.rfind("l32r ", 0) == 0 && !out.empty() && out.back() == ')') {
    std::size_t open = out.rfind(" (");
    if (open != std::string::npos && open + 3 < out.size() &&
        std::all_of(out.begin() + static_cast<std::ptrdiff_t>(open + 2), out.end() - 1, is_hex_digit)) {
      out.erase(open);
    }
  }
  return out;
}

std::vector<ListedLine> parse_objdump(const std::string& listing, const std::vector<std::string>& sections) {
  static const std::string section_header = "Disassembly of section ";
  std::vector<ListedLine> lines;
  bool wanted = false;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    // A header sets `wanted` for every following line until the next header. Trailing colons and
    // blanks are stripped, so "Disassembly of section .text:" gives ".text".
    if (line.rfind(section_header, 0) == 0) {
      std::string name = line.substr(section_header.size());
      while (!name.empty() && (name.back() == ':' || std::isspace(static_cast<unsigned char>(name.back())))) {
        name.pop_back();
      }
      wanted = std::find(sections.begin(), sections.end(), name) != sections.end();
      continue;
    }
    std::string address, word, rest;
    if (!wanted || !split_code_line(line, address, word, rest)) {
      continue;
    }
    ListedLine listed;
    listed.raw = line;
    listed.address = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    listed.length = static_cast<unsigned>(word.size() / 2);
    listed.text = normalise_objdump_text(rest);
    // No text after the word means a literal. Any text not matched below keeps the default kind,
    // instruction. An excw whose length is not 3 is always unknown to the lx106.
    if (listed.text.empty()) {
      listed.kind = ListedLine::Kind::literal;
    } else if (listed.text.rfind(".byte", 0) == 0) {
      listed.kind = ListedLine::Kind::data_byte;
    } else if (listed.text == "excw" && listed.length != 3) {
      listed.kind = ListedLine::Kind::unknown_to_lx106;
    } else if (listed.text == "excw") {
      // The real EXCW is 0x002080; any other 24-bit word printed as excw is an instruction
      // the lx106 lacks.
      listed.kind = word == "002080" ? ListedLine::Kind::instruction : ListedLine::Kind::unknown_to_lx106;
    }
    lines.push_back(std::move(listed));
  }
  return lines;
}

}  // namespace tovask::xtensa_test
