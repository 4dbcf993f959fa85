// The real program in the X server, driven with xdotool: it starts, shows its window, and
// File > Exit (Ctrl-Q) writes the settings file.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app_test_support.h"
#include "gui_test_support.h"

extern char** environ;

namespace quenmar::test {
namespace {

// Runs a command line through the shell; its exit status.
int shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, CtrlQSavesTheSettingsFile) {
  if (shell("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
  ScratchDir config;
  // A broken settings file is replaced at the exit.
  std::filesystem::create_directories(config.file("quenmar"));
  write_text(config.file("quenmar/quenmar-lumbrel.json"), "{broken");

  std::string program = QUENMAR_PROGRAM_PATH;
  std::string home = "XDG_CONFIG_HOME=" + config.file("quenmar");
  std::vector<std::string> env_strings = {home};
  for (char** e = environ; *e; ++e)
    if (!std::string(*e).starts_with("XDG_CONFIG_HOME=")) env_strings.push_back(*e);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  // The main window comes after the splash screen; find it, focus it, press Ctrl-Q.
  std::string id_file = config.file("window-id");
  int found = shell("timeout 30 xdotool search --sync --onlyvisible --pid " + std::to_string(pid) +
                    " --name '^Quenmar Lumbrel$' > " + id_file);
  std::string id = read_text(id_file);
  if (auto nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
  EXPECT_EQ(found, 0) << "the main window did not show";

  // Focus the window and press Ctrl-Q; again if the splash screen's closing took the focus
  // away meanwhile. Every wait is bounded.
  int status = 0;
  pid_t done = 0;
  for (int attempt = 0; found == 0 && done == 0 && attempt < 10; ++attempt) {
    // The splash screen may carry the same title until it closes: take the newest window.
    shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '^Quenmar Lumbrel$' > " + id_file);
    id = read_text(id_file);
    while (!id.empty() && id.back() == '\n') id.pop_back();
    if (auto nl = id.rfind('\n'); nl != std::string::npos) id = id.substr(nl + 1);
    if (!id.empty()) shell("xdotool windowfocus --sync " + id + " key --clearmodifiers ctrl+q 2>/dev/null");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the program did not end after Ctrl-Q";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_text(config.file("quenmar/quenmar-lumbrel.json")),
            R"({"port": null, "baud": 115200, "mode": "dio", "erase": false})");
}

}  // namespace
}  // namespace quenmar::test
