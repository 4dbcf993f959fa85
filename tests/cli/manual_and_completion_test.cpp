// The manual page and the bash completion are written from the option tables: every option
// and command the parser knows is in the page, and the completion offers what the parser takes.

#include <gtest/gtest.h>

#include <fstream>

#include "engine/cli/bash_completion.h"
#include "engine/cli/manual_page.h"
#include "engine/cli/option_tables.h"
#include "testkit/child_process.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

// Prefix check, then each flag in escaped roff bold and each environment variable named anywhere,
// for the global options and for every subcommand's arguments.
TEST(ManualPage, NamesEveryOptionCommandAndEnvironmentVariable) {
  const std::string page = tovask_manual_page();
  EXPECT_EQ(page.rfind(".TH TOVASK 1", 0), 0u);
  // A flag counts as named only in its escaped bold form, so a plain mention in prose does not
  // satisfy the check.
  const auto names = [&](const ArgumentSpec& spec) {
    for (const std::string& flag : spec.flags) {
      EXPECT_NE(page.find("\\fB" + roff_escape(flag) + "\\fR"), std::string::npos) << flag;
    }
    if (!spec.env_var.empty()) {
      EXPECT_NE(page.find(spec.env_var), std::string::npos) << spec.env_var;
    }
  };
  for (const ArgumentSpec& spec : global_options()) names(spec);
  for (const SubcommandSpec& sub : subcommands()) {
    EXPECT_NE(page.find(".SS " + roff_escape(sub.name) + "\n"), std::string::npos) << sub.name;
    for (const ArgumentSpec& spec : sub.arguments) names(spec);
  }
}

// Hyphens become \-, a backslash becomes \e, and a dot or quote at the start of a line is shielded
// with \& so roff does not read it as a request. Text without these comes back unchanged.
TEST(ManualPage, RoffEscapes) {
  struct Case {
    std::string text, roff;
  };
  for (const Case& c : std::vector<Case>{{"--chip", "\\-\\-chip"},
                                        {"a\\b", "a\\eb"},
                                        {".starts a request", "\\&.starts a request"},
                                        {"x\n'quoted", "x\n\\&'quoted"},
                                        {"plain 4MB", "plain 4MB"}}) {
    EXPECT_EQ(roff_escape(c.text), c.roff) << c.text;
  }
}

// What bash offers for the words typed so far (the last one is being completed).
std::string complete(const std::string& script, const std::vector<std::string>& words) {
  // The script path is passed as bash's $0 after the -c command, so "source \"$0\"" loads it.
  // COMP_CWORD is the index of the last word, the one being completed.
  std::string command = "source \"$0\"; COMP_WORDS=(";
  for (const std::string& w : words) command += "'" + w + "' ";
  // COMPREPLY is echoed joined by spaces, which is the form each case's expected string takes.
  command += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; _tovask; echo \"${COMPREPLY[*]}\"";
  testkit::ChildProcess bash("/bin/bash", {"-c", command, script});
  const auto result = bash.finish(std::chrono::seconds(10));
  EXPECT_EQ(result.status, 0) << result.err;
  std::string out = result.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(BashCompletion, OffersCommandsOptionsAndChoiceValues) {
  TempDir dir;
  const std::string script = dir.file("tovask.bash", tovask_bash_completion());
  // A real file gives bash's file-name completion something to offer for the paths below.
  std::ofstream(dir.file("app.bin")) << "x";
  struct Case {
    std::vector<std::string> words;
    std::string offered;
  };
  const std::vector<Case> cases{
      {{"tovask", "--ch"}, "--chip"},
      {{"tovask", "--chip", ""}, "auto esp8266 esp32 esp32c3"},
      {{"tovask", "-b", "921600", "read_m"}, "read_mem read_mac"},
      {{"tovask", "--before", "no"}, "no_reset no_reset_no_sync"},
      {{"tovask", "-p", "x", "write_flash", "--flash_mode", "d"}, "dio dout"},
      {{"tovask", "write_flash", "--flash_size", "4"}, "4MB 4MB-c1"},
      {{"tovask", "write_flash", "-p", "0x0", dir.file("app.")}, dir.file("app.bin")},
      {{"tovask", "read_mac", "--"}, "--help"},
      {{"tovask", "--port", dir.file("app")}, dir.file("app.bin")},
  };
  // The last word is printed on failure, since it is the word being completed.
  for (const Case& c : cases) EXPECT_EQ(complete(script, c.words), c.offered) << c.words.back();
}

}  // namespace
}  // namespace tovask::testing
