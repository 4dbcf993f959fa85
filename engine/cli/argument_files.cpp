/*
 * Replaces each "@path" element of the argument list with the words of that file, which is read
 * line by line and split by split_shell_words. When anything was expanded, the resulting command
 * is printed once. File size is bounded, and opening a FIFO never blocks. Each failure is a
 * UsageError with an empty usage text.
 */
#include "engine/cli/argument_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "engine/cli/exit_request.h"
#include "engine/cli/option_tables.h"
#include "engine/cli/shell_words.h"
#include "engine/common/output_sink.h"

namespace tovask {
namespace {

[[noreturn]] void fail(const std::string& message) { throw UsageError("", PROGRAM_NAME, message); }

// Longer than any command line a system takes; a bound, so /dev/zero cannot fill the memory.
constexpr std::size_t MAX_ARGUMENT_FILE = 1 << 20;

[[noreturn]] void fail_reading(const std::string& path, int error) {
  fail(fmt::format("cannot read argument file '{}': {}", path, std::generic_category().message(error)));
}

// Opened without waiting for a FIFO's writer (one that has none reads as empty), so a pipe
// such as a shell's process substitution still works while nothing can hang the start.
std::string read_argument_file(const std::string& path) {
  // O_NONBLOCK applies only to the open; it is cleared below so reads wait for data normally.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail_reading(path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail_reading(path, errno);
  // A directory is rejected with EISDIR before any read.
  if (S_ISDIR(info.st_mode)) fail_reading(path, EISDIR);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) fail_reading(path, errno);
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail_reading(path, errno);
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
    // The size is checked after each chunk, so up to 64 KiB past the limit may be read before
    // failing.
    if (text.size() > MAX_ARGUMENT_FILE)
      fail(fmt::format("argument file '{}' is longer than {} bytes", path, MAX_ARGUMENT_FILE));
  }
  return text;
}

void append_file_words(const std::string& path, std::vector<std::string>& out) {
  const std::string text = read_argument_file(path);
  std::size_t start = 0;
  // Each line is split on its own, so a quote cannot span lines. Lines are numbered from 1, and a
  // final newline adds no empty line because start then equals the size.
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
      // Words read from a file go straight into expanded, so an "@" word inside a file is never
      // opened.
      append_file_words(element.substr(1), expanded);
      any = true;
    } else {
      expanded.push_back(element);
    }
  }
  if (any) {
    std::string joined;
    // Starts at 1 to leave out the program name.
    for (std::size_t i = 1; i < expanded.size(); ++i) {
      if (i > 1) joined += ' ';
      joined += expanded[i];
    }
    output::line("tovask %s", joined);
  }
  return expanded;
}

}  // namespace tovask
