#pragma once
// A program the tests and the benchmark start as a child process: its standard output (and,
// unless told to leave it alone, its standard error) on pipes, every wait bounded, and the
// child killed and reaped when the object goes. The end-to-end tests and the benchmark run
// tovask and tovask-board through it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace tovask::testkit {

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    // NAME=value entries added to (or replacing those in) the test's own environment.
    std::vector<std::string> env;
    // Whether standard error is collected; if not, it goes where the test's own goes.
    bool capture_stderr = true;
    // The child's standard input (the test keeps its own descriptor); -1: the test's own.
    int stdin_fd = -1;
  };

  // Everything the child wrote and how it ended. `status` is the exit code, 128 + the signal
  // for a child a signal ended, and -1 for one killed because it outlived its time.
  struct Result {
    int status = -1;
    std::string out;
    std::string err;
  };

  // Starts `program` (a path) with `args`; throws std::runtime_error naming the program
  // when it cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& args) : ChildProcess(program, args, {}) {}
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const Options& options) {
    int out[2] = {-1, -1}, err[2] = {-1, -1}, exec_status[2] = {-1, -1};
    const auto close_all = [&] {
      for (int fd : {out[0], out[1], err[0], err[1], exec_status[0], exec_status[1]})
        if (fd >= 0) ::close(fd);
    };
    if (::pipe2(out, O_CLOEXEC) != 0 || (options.capture_stderr && ::pipe2(err, O_CLOEXEC) != 0) ||
        ::pipe2(exec_status, O_CLOEXEC) != 0) {
      const int e = errno;
      close_all();
      throw std::runtime_error("cannot start " + program + ": " + std::generic_category().message(e));
    }
    // Everything the child needs is made before the fork: after it, only exec and _exit.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text = merged_environment(options.env);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    _pid = ::fork();
    if (_pid < 0) {
      const int e = errno;
      close_all();
      throw std::runtime_error("cannot start " + program + ": " + std::generic_category().message(e));
    }
    if (_pid == 0) {
      if (options.stdin_fd >= 0) ::dup2(options.stdin_fd, STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      if (options.capture_stderr) ::dup2(err[1], STDERR_FILENO);
      ::execve(program.c_str(), argv.data(), envp.data());
      const int e = errno;
      [[maybe_unused]] const ssize_t n = ::write(exec_status[1], &e, sizeof e);
      ::_exit(127);
    }
    ::close(out[1]);
    if (err[1] >= 0) ::close(err[1]);
    ::close(exec_status[1]);
    _out = out[0];
    _err = err[0];
    // The status pipe closes on a successful exec, or brings back the reason it failed.
    int exec_error = 0;
    ssize_t got;
    do {
      got = ::read(exec_status[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    ::close(exec_status[0]);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
      kill_and_reap();
      throw std::runtime_error("cannot start " + program + ": " + std::generic_category().message(exec_error));
    }
  }

  ~ChildProcess() { kill_and_reap(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output (without its newline), or nothing when the output
  // ends or `limit` passes first.
  std::optional<std::string> read_line(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      if (const auto at = _pending_out.find('\n'); at != std::string::npos) {
        std::string line = _pending_out.substr(0, at);
        _pending_out.erase(0, at + 1);
        return line;
      }
      if (_out < 0 || !read_some(deadline)) return std::nullopt;
    }
  }

  // Collects the output until the child closes it and then its exit status. A child still
  // running at `limit` is killed and its status reported as -1.
  Result finish(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while ((_out >= 0 || _err >= 0) && read_some(deadline)) {
    }
    Result result;
    result.status = wait_until(deadline);
    result.out = std::exchange(_pending_out, {});
    result.err = std::exchange(_pending_err, {});
    return result;
  }

  // Sends the child a signal (SIGINT for a user's Ctrl-C).
  void send_signal(int signal_number) {
    if (_pid > 0) ::kill(_pid, signal_number);
  }

  // Asks the child to end (SIGTERM) and finishes it: its output from here on and its status,
  // or -1 when it is still there after `limit` (and has been killed).
  Result stop(std::chrono::milliseconds limit) {
    if (_pid > 0) ::kill(_pid, SIGTERM);
    return finish(limit);
  }

 private:
  static std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const auto& x : extra) replaced = replaced || x.substr(0, x.find('=')) == name;
      if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  // Reads what one of the pipes has within the deadline; false once both are closed or the
  // deadline has passed.
  bool read_some(Clock::time_point deadline) {
    pollfd fds[2] = {{_out, POLLIN, 0}, {_err, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    const int ready = ::poll(fds, 2, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      int& fd = i == 0 ? _out : _err;
      if (n <= 0) {
        ::close(fd);
        fd = -1;
        continue;
      }
      (i == 0 ? _pending_out : _pending_err).append(buf, static_cast<std::size_t>(n));
    }
    return _out >= 0 || _err >= 0;
  }

  int wait_until(Clock::time_point deadline) {
    if (_pid <= 0) return _status;
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(_pid, &status, WNOHANG);
      if (done == _pid) break;
      if (done < 0 && errno != EINTR) {
        _pid = 0;
        return _status = -1;
      }
      if (Clock::now() >= deadline) {
        kill_and_reap();
        return _status = -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    _pid = 0;
    return _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void close_pipes() {
    for (int* fd : {&_out, &_err}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  void kill_and_reap() {
    close_pipes();
    if (_pid <= 0) return;
    ::kill(_pid, SIGKILL);
    while (::waitpid(_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    _pid = 0;
  }

  pid_t _pid = 0;
  int _out = -1;
  int _err = -1;
  int _status = -1;
  std::string _pending_out;
  std::string _pending_err;
};

}  // namespace tovask::testkit
