/*
 * Splits one line into words using POSIX shell quoting: blanks separate words, a backslash takes
 * the next character literally, single quotes keep everything up to the closing quote, and inside
 * double quotes a backslash escapes only $, `, " and \. Quoted and unquoted pieces that touch join
 * into one word, e.g. ab'c'"d" gives abcd. An unmatched quote or a trailing backslash returns at
 * once, with error set and only the words completed so far.
 */
#include "engine/cli/shell_words.h"

namespace tovask {
namespace {

// A newline is not a blank here, so it stays inside a word.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Inside double quotes a backslash is special only before these.
bool escapable_in_double_quotes(char c) { return c == '$' || c == '`' || c == '"' || c == '\\'; }

}  // namespace

ShellWords split_shell_words(std::string_view line) {
  ShellWords result;
  std::string word;
  bool in_word = false;  // a quoted empty string still makes a word
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (is_blank(c)) {
      if (in_word) result.words.push_back(std::move(word));
      word.clear();
      in_word = false;
      ++i;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      if (i + 1 >= line.size()) {
        result.error = "nothing follows the final backslash";
        return result;
      }
      word += line[i + 1];
      i += 2;
    } else if (c == '\'') {
      const auto close = line.find('\'', i + 1);
      if (close == std::string_view::npos) {
        result.error = "no closing quotation";
        return result;
      }
      word.append(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) {
          result.error = "no closing quotation";
          return result;
        }
        const char q = line[i];
        if (q == '"') break;
        // A backslash before any other character is kept, e.g. "a\"b\n" gives a"b\n with its
        // backslash before n.
        if (q == '\\' && i + 1 < line.size() && escapable_in_double_quotes(line[i + 1])) {
          word += line[i + 1];
          i += 2;
        } else {
          word += q;
          ++i;
        }
      }
      // Steps past the closing double quote; the word continues with whatever follows.
      ++i;
    } else {
      word += c;
      ++i;
    }
  }
  if (in_word) result.words.push_back(std::move(word));
  return result;
}

}  // namespace tovask
