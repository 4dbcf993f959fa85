// The console's carriage-return rule on a plain string.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/console_text.h"

namespace quenmar {
namespace {

// Each case starts a plain string console at start and applies its pieces in order. For example,
// "one\ntwo\npart" followed by "\rnew" drops "part", the text after the last newline, and appends
// "new". Only a piece's first character is checked: "x\ry" is appended as it stands, then "\r\rz"
// drops "x\ry" and appends "\rz", which gives "a\n\rz".
TEST(ConsoleText, PiecesInOrder) {
  struct Case {
    const char* name;
    std::string start;
    std::vector<std::string> pieces;
    std::string result;
  };
  const Case cases[] = {
      {"plain pieces append", "a\n", {"b", "c\n"}, "a\nbc\n"},
      {"cr replaces after the last newline", "one\ntwo\npart", {"\rnew"}, "one\ntwo\nnew"},
      {"cr without any newline replaces everything", "no newline here", {"\rall"}, "all"},
      {"cr on empty console", "", {"\rx"}, "x"},
      {"cr right after a newline adds a line", "done\n", {"\rWriting (0 %)"}, "done\nWriting (0 %)"},
      {"a series leaves only its last", "Chip is X\n",
       {"\rWriting at 0x00000000... (25 %)", "\rWriting at 0x00004000... (50 %)", "\rWriting at 0x00008000... (100 %)",
        "\rWrote 32768 bytes\n", "Hash of data verified.\n"},
       "Chip is X\nWrote 32768 bytes\nHash of data verified.\n"},
      {"only the first character counts", "a\n", {"x\ry", "\r\rz"}, "a\n\rz"},
      {"a lone cr empties the last line", "keep\ngone", {"\r"}, "keep\n"},
      {"empty piece changes nothing", "same\nlast", {""}, "same\nlast"},
      {"text and newline in two pieces", "", {"line", "\n", "\rnext"}, "line\nnext"},
  };
  for (const auto& c : cases) {
    // The case's name appears with any failure from this pass, so a broken row is easy to find.
    SCOPED_TRACE(c.name);
    std::string text = c.start;
    for (const auto& piece : c.pieces) apply_output_piece(text, piece);
    EXPECT_EQ(text, c.result);
  }
}

TEST(ConsoleText, WideTextAsAControlHoldsIt) {
  std::wstring text = L"caf\u00e9\nWriting (1 %)";
  ConsoleEdit<wchar_t> edit = console_edit<wchar_t>(text, L"\rWriting (2 %)");
  EXPECT_EQ(edit.keep, 5u);
  EXPECT_EQ(edit.append, L"Writing (2 %)");
}

}  // namespace
}  // namespace quenmar
