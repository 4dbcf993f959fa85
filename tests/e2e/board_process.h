#pragma once
// Starts tovask-board as a child process for a test and stops it again. The board prints the
// pseudo-terminal to open as its first line.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/child_process.h"

namespace tovask::test {

// The board program: the build's own, else $TOVASK_BOARD, else next to the test binary.
inline std::string board_program() {
#ifdef TOVASK_BOARD_PATH
  return TOVASK_BOARD_PATH;
#else
  if (const char* path = std::getenv("TOVASK_BOARD")) return path;
  auto exe = std::filesystem::read_symlink("/proc/self/exe");
  return (exe.parent_path().parent_path() / "sim" / "tovask-board").string();
#endif
}

class BoardProcess {
 public:
  // The board's own messages go to the test's standard error, where a failing test shows them.
  explicit BoardProcess(const std::vector<std::string>& args)
      : _child(board_program(), args, {.capture_stderr = false}) {
    _port = _child.read_line(std::chrono::seconds(10)).value_or("");
  }
  // A board is always stopped the polite way, so it saves its flash and log as it ends.
  ~BoardProcess() { stop(); }
  BoardProcess(const BoardProcess&) = delete;
  BoardProcess& operator=(const BoardProcess&) = delete;

  // The pseudo-terminal's path; empty when the board failed to start.
  const std::string& port() const { return _port; }

  // SIGTERM, then the exit status (SIGKILL after 10 s, reported as -1).
  int stop() { return _child.stop(std::chrono::seconds(10)).status; }

 private:
  testkit::ChildProcess _child;
  std::string _port;
};

}  // namespace tovask::test
