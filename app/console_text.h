#pragma once
// How one piece of engine output changes the console's text. A piece that begins with a
// carriage return replaces everything after the last newline (the whole text when there is
// none); any other piece is appended. Only the first character counts; an empty piece changes
// nothing.

#include <cstddef>
#include <string>
#include <string_view>

namespace quenmar {

// The rule as an edit: keep the first `keep` characters of the current text, then append
// `append`. A text control can then change only its last line. Works on narrow text and on a
// control's wide characters alike.
template <class Char>
struct ConsoleEdit {
  std::size_t keep;
  std::basic_string_view<Char> append;
};

template <class Char>
ConsoleEdit<Char> console_edit(std::basic_string_view<Char> text, std::basic_string_view<Char> piece) {
  if (piece.empty() || piece.front() != Char('\r')) return {text.size(), piece};
  std::size_t newline = text.rfind(Char('\n'));
  return {newline == std::basic_string_view<Char>::npos ? 0 : newline + 1, piece.substr(1)};
}

// Applies `piece` to `text` in place.
inline void apply_output_piece(std::string& text, std::string_view piece) {
  ConsoleEdit<char> edit = console_edit<char>(text, piece);
  text.resize(edit.keep);
  text.append(edit.append);
}

}  // namespace quenmar
