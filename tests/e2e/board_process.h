#pragma once
// Starts tovask-board as a child process for a test and stops it again. The board prints the
// pseudo-terminal to open as its first line.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
  explicit BoardProcess(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::string program = board_program();
    _pid = ::fork();
    if (_pid < 0) throw std::runtime_error("fork failed");
    if (_pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    _stdout = out[0];
    _port = _read_line(std::chrono::seconds(10));
  }

  ~BoardProcess() { stop(); }
  BoardProcess(const BoardProcess&) = delete;
  BoardProcess& operator=(const BoardProcess&) = delete;

  // The pseudo-terminal's path; empty when the board failed to start.
  const std::string& port() const { return _port; }

  // SIGTERM, then the exit status (SIGKILL after 10 s, reported as -1).
  int stop() {
    if (_pid <= 0) return _status;
    ::kill(_pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, &status, 0);
        status = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    _pid = 0;
    ::close(_stdout);
    _status = status == -1 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return _status;
  }

 private:
  std::string _read_line(std::chrono::milliseconds limit) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{_stdout, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(_stdout, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }

  pid_t _pid = 0;
  int _stdout = -1;
  int _status = -1;
  std::string _port;
};

}  // namespace tovask::test
