// "@file" expansion of the process's argument list and the shell-style word splitting behind it.

#include "engine/cli/argument_files.h"

#include <gtest/gtest.h>

#include "cli_test_support.h"
#include "engine/cli/exit_request.h"
#include "engine/cli/shell_words.h"

namespace tovask {
namespace {

using testing::CapturedOutput;
using testing::TempDir;
using Words = std::vector<std::string>;

// One line of input and the words it must split into.
struct SplitCase {
  const char* line;
  Words words;
};

const SplitCase SPLIT_CASES[] = {
    {"", {}},
    {"   \t ", {}},
    {"write_flash 0x0 app.bin", {"write_flash", "0x0", "app.bin"}},
    {"  leading\tand  trailing  ", {"leading", "and", "trailing"}},
    {"'two words' \"and three words\"", {"two words", "and three words"}},
    {"a'b c'd", {"ab cd"}},
    {"'' \"\"", {"", ""}},
    {"'it''s'", {"its"}},
    {"\"it's\"", {"it's"}},
    {"'a \"quoted\" word'", {"a \"quoted\" word"}},
    {"'back\\slash'", {"back\\slash"}},
    {"\"x\\\"y\" \"\\\\\" \"\\$HOME\" \"\\a\"", {"x\"y", "\\", "$HOME", "\\a"}},
    {"with\\ space \\'q\\' \\\\", {"with space", "'q'", "\\"}},
    {"# not a comment", {"#", "not", "a", "comment"}},
    {"$HOME ~ *.bin", {"$HOME", "~", "*.bin"}},
    {"crlf\r", {"crlf"}},
};

TEST(ShellWords, SplitsLikeAPosixShellWithoutExpansions) {
  for (const auto& c : SPLIT_CASES) {
    const ShellWords split = split_shell_words(c.line);
    EXPECT_FALSE(split.error) << c.line;
    EXPECT_EQ(split.words, c.words) << c.line;
  }
}

// An unclosed single or double quote, or a backslash at the end of the line, sets error instead of
// giving words.
TEST(ShellWords, UnfinishedQuotesAndEscapesAreErrors) {
  for (const char* line : {"'open", "\"open", "a \"b\\\"", "trailing\\"}) {
    EXPECT_TRUE(split_shell_words(line).error.has_value()) << line;
  }
}

// Each @file element is replaced in place by its file's words: blank lines add nothing, a word
// such as "@not-again" read from a file is not expanded again, and the new list is printed joined
// by single spaces without any quoting.
TEST(ArgumentFiles, ExpandsEachFileInPlaceAndPrintsTheNewCommandLine) {
  TempDir dir;
  const std::string first = dir.file("first.txt", "--port '/dev/tty USB0'\n\n-b 921600\n");
  const std::string second = dir.file("second.txt", "write_flash 0x1000 \"my app.bin\" @not-again\r\n");
  CapturedOutput out;
  const Words expanded = expand_file_arguments({"tovask", "@" + first, "--trace", "@" + second});
  EXPECT_EQ(expanded, (Words{"tovask", "--port", "/dev/tty USB0", "-b", "921600", "--trace", "write_flash", "0x1000",
                             "my app.bin", "@not-again"}));
  EXPECT_EQ(out.text(), "tovask --port /dev/tty USB0 -b 921600 --trace write_flash 0x1000 my app.bin @not-again\n");
}

TEST(ArgumentFiles, WithoutArgumentFilesTheListIsUnchangedAndNothingPrinted) {
  CapturedOutput out;
  // "user@host" contains an @ but does not start with one, so it is not treated as a file name.
  const Words argv{"tovask", "-p", "COM3", "version", "user@host"};
  EXPECT_EQ(expand_file_arguments(argv), argv);
  EXPECT_EQ(out.text(), "");
}

// The empty file removes its own element and adds nothing, but the new command line is printed all
// the same.
TEST(ArgumentFiles, AnEmptyFileStillCountsAsExpanded) {
  TempDir dir;
  const std::string empty = dir.file("empty.txt", "");
  CapturedOutput out;
  EXPECT_EQ(expand_file_arguments({"tovask", "@" + empty, "version"}), (Words{"tovask", "version"}));
  EXPECT_EQ(out.text(), "tovask version\n");
}

TEST(ArgumentFiles, UnreadableFilesAndBadQuotingAreUsageErrorsNamingTheFile) {
  TempDir dir;
  const std::string bad = dir.file("bad.txt", "version\n--port 'COM3\n");
  const struct {
    std::string element;
    std::string message;
  } cases[] = {
      {"@" + dir.path("missing.txt"), "cannot read argument file '" + dir.path("missing.txt") + "': No such file or directory"},
      {"@" + dir.root().string(), "cannot read argument file '" + dir.root().string() + "': Is a directory"},
      {"@" + bad, "argument file '" + bad + "', line 2: no closing quotation"},
  };
  for (const auto& c : cases) {
    CapturedOutput out;
    try {
      expand_file_arguments({"tovask", c.element});
      ADD_FAILURE() << c.element;
    } catch (const UsageError& e) {
      EXPECT_EQ(e.status(), 2);
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(e.text(), "tovask: error: " + c.message + "\n");
    }
    EXPECT_EQ(out.text(), "");
  }
}

}  // namespace
}  // namespace tovask
