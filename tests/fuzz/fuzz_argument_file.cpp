// The "@file" argument reader on arbitrary file contents: each line split into words as a
// POSIX shell does.
//
// A file either expands or is refused with a UsageError naming it; the words never hold a
// newline; and quoting each word again and splitting the result gives the same words back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/cli/argument_files.h"
#include "engine/cli/exit_request.h"
#include "engine/cli/shell_words.h"
#include "fuzz/memory_file.h"
#include "fuzz/null_output.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string single_quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  tovask::fuzz::silence_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tovask::fuzz::MemoryFile file;
  file.set(data, size);
  std::vector<std::string> words;
  try {
    words = tovask::expand_file_arguments({"tovask", "@" + file.path(), "after"});
  } catch (const tovask::UsageError& e) {
    check(e.message().find(file.path()) != std::string::npos);
    return 0;
  }
  check(words.size() >= 2 && words.front() == "tovask" && words.back() == "after");
  words.erase(words.begin());
  words.pop_back();
  std::string line;
  for (const auto& word : words) {
    check(word.find('\n') == std::string::npos);
    if (!line.empty()) line += ' ';
    line += single_quoted(word);
  }
  const tovask::ShellWords again = tovask::split_shell_words(line);
  check(!again.error && again.words == words);
  return 0;
}
