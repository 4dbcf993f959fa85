#pragma once
// Word splitting of one line as a POSIX shell does it, without expansions or comments.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovask {

struct ShellWords {
  std::vector<std::string> words;
  // Set when the line cannot be split (an unclosed quote, a trailing backslash).
  std::optional<std::string> error;
};

// Blanks separate words; single quotes keep everything literally; double quotes group words and
// honour a backslash only before $ ` " and \; elsewhere a backslash takes the next character as is.
ShellWords split_shell_words(std::string_view line);

}  // namespace tovask
