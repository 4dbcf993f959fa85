#include "engine/cli/argument_files.h"

#include <fmt/format.h>

#include <system_error>

#include "engine/cli/exit_request.h"
#include "engine/cli/open_file.h"
#include "engine/cli/option_tables.h"
#include "engine/cli/shell_words.h"
#include "engine/common/output_sink.h"

namespace tovask {
namespace {

[[noreturn]] void fail(const std::string& message) { throw UsageError("", PROGRAM_NAME, message); }

std::string read_argument_file(const std::string& path) {
  try {
    OpenFile file = OpenFile::open_for_reading(path);
    const Bytes data = file.read_all();
    return std::string(data.begin(), data.end());
  } catch (const std::system_error& e) {
    fail(fmt::format("cannot read argument file '{}': {}", path, e.code().message()));
  }
}

void append_file_words(const std::string& path, std::vector<std::string>& out) {
  const std::string text = read_argument_file(path);
  std::size_t start = 0;
  for (int line_number = 1; start < text.size(); ++line_number) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ShellWords split = split_shell_words(std::string_view(text).substr(start, end - start));
    if (split.error) fail(fmt::format("argument file '{}', line {}: {}", path, line_number, *split.error));
    for (auto& word : split.words) out.push_back(std::move(word));
    start = end + 1;
  }
}

}  // namespace

std::vector<std::string> expand_file_arguments(const std::vector<std::string>& argv) {
  std::vector<std::string> expanded;
  bool any = false;
  for (const auto& element : argv) {
    if (!element.empty() && element[0] == '@') {
      append_file_words(element.substr(1), expanded);
      any = true;
    } else {
      expanded.push_back(element);
    }
  }
  if (any) {
    std::string joined;
    for (std::size_t i = 1; i < expanded.size(); ++i) {
      if (i > 1) joined += ' ';
      joined += expanded[i];
    }
    output::line("tovask %s", joined);
  }
  return expanded;
}

}  // namespace tovask
