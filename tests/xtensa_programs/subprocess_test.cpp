// The child-process helper the reference tools run through: a missing program, a failing
// one and one that never finishes all come back as errors that say so, never as a hang.

#include <gtest/gtest.h>

#include <chrono>

#include "support/subprocess.h"

namespace tovask::xtensa_test {
namespace {

TEST(Subprocess, ReportsMissingFailingAndStuckPrograms) {
  ProgramOutput missing = run_program({"/nonexistent/objdump", "-d"}, std::chrono::seconds(5));
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("cannot run /nonexistent/objdump"), std::string::npos) << missing.error;

  std::optional<std::string> shell = find_on_path("sh");
  ASSERT_TRUE(shell.has_value());
  ProgramOutput failing = run_program({*shell, "-c", "echo half; exit 3"}, std::chrono::seconds(5));
  EXPECT_FALSE(failing.ok);
  EXPECT_NE(failing.error.find("status 3"), std::string::npos) << failing.error;
  EXPECT_EQ(failing.output, "half\n");

  ProgramOutput stuck = run_program({*shell, "-c", "echo started; exec sleep 30"}, std::chrono::milliseconds(200));
  EXPECT_FALSE(stuck.ok);
  EXPECT_NE(stuck.error.find("did not finish"), std::string::npos) << stuck.error;
  EXPECT_EQ(stuck.output, "started\n");
}

TEST(Subprocess, TalksToAProgramUntilAMarker) {
  std::optional<std::string> shell = find_on_path("sh");
  ASSERT_TRUE(shell.has_value());
  Subprocess child({*shell, "-c", "while read line; do echo \"got $line\"; echo '> '; done"});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  ASSERT_TRUE(child.write("one\n"));
  EXPECT_EQ(child.read_until("> ", deadline), std::optional<std::string>("got one\n> "));
  ASSERT_TRUE(child.write("two\n"));
  EXPECT_EQ(child.read_until("> ", deadline), std::optional<std::string>("\ngot two\n> "));
  // Nothing more comes: the read gives up at its deadline.
  EXPECT_FALSE(child.read_until("> ", std::chrono::steady_clock::now() + std::chrono::milliseconds(50)).has_value());
}

}  // namespace
}  // namespace tovask::xtensa_test
