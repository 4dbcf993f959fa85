/*
 * Starts a child with pipes on its standard input and merged output, and reads that output against
 * deadlines using poll on a non-blocking descriptor. Read data collects in _buffer: fill appends
 * what arrives, read_until and read_all hand out parts of it, and pending shows the rest.
 * kill_child closes both pipes and kills and reaps the child. It runs from the destructor, from
 * wait at its deadline and after a failed exec, and it clears each handle so a second call does
 * nothing. run_program combines these into a single bounded run.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace tovask::xtensa_test {

namespace {

// Gives poll the whole milliseconds left. A passed deadline gives 0, so poll only checks without
// waiting.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

std::optional<std::string> find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  // Without PATH, "/usr/bin:/bin" is searched. An empty entry means the current directory, and
  // since start may equal the length, a trailing colon yields one; for example "/bin:" tries
  // "/bin/x" and then "./x".
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) {
      end = dirs.size();
    }
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

Subprocess::Subprocess(const std::vector<std::string>& argv) {
  if (argv.empty()) {
    throw std::runtime_error("no program to start");
  }
  int in_pipe[2];
  int out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  }
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  }
  // The pointers refer to argv's strings, which stay alive through execv. execv takes argv[0] as a
  // path and does not search PATH.
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  // The exec error travels back through a close-on-exec pipe: empty means it started.
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  }
  // All three pipes are close-on-exec. A successful execv closes the child's copy of
  // status_pipe[1], so the parent reads 0 bytes; a failed one writes errno there instead.
  _pid = ::fork();
  if (_pid < 0) {
    throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  }
  // In the child, dup2 copies do not inherit close-on-exec, so the child's stdin and merged
  // stdout/stderr survive exec while the original pipe ends close.
  if (_pid == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(out_pipe[1], STDERR_FILENO);
    ::execv(args[0], args.data());
    // After errno is reported, _exit leaves without running atexit handlers or flushing stdio
    // buffers copied from the parent.
    int error = errno;
    ssize_t ignored = ::write(status_pipe[1], &error, sizeof error);
    (void)ignored;
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(status_pipe[1]);
  // The parent keeps only the stdin write end and the output read end. Closing the child's ends
  // lets end of output show when the child closes its own.
  _in = in_pipe[1];
  _out = out_pipe[0];
  int exec_error = 0;
  // Blocks until the child has exec'd or reported errno. A full int means exec failed, and the
  // child is reaped before the throw.
  ssize_t got = ::read(status_pipe[0], &exec_error, sizeof exec_error);
  ::close(status_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    kill_child();
    throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(exec_error));
  }
  ::fcntl(_out, F_SETFL, ::fcntl(_out, F_GETFL) | O_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);  // a child that quits must not take the test with it
}

Subprocess::~Subprocess() { kill_child(); }

// Pipes are closed first; then SIGKILL is sent and waitpid is retried on EINTR so no zombie
// remains. -1 handles make later calls do nothing.
void Subprocess::kill_child() {
  if (_in >= 0) {
    ::close(_in);
    _in = -1;
  }
  if (_out >= 0) {
    ::close(_out);
    _out = -1;
  }
  if (_pid > 0) {
    ::kill(_pid, SIGKILL);
    int status = 0;
    while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
    }
    _pid = -1;
  }
}

// Loops because write may take only part of the text. EINTR retries; any other error, such as a
// broken pipe once the child is gone, returns false.
bool Subprocess::write(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(_in, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool Subprocess::fill(std::chrono::steady_clock::time_point deadline) {
  if (_eof) {
    return false;
  }
  // A poll timeout or error returns false without setting _eof. A read of 0, or a hard error, sets
  // _eof for good. EAGAIN or EINTR returns true so the caller tries again.
  pollfd fd{_out, POLLIN, 0};
  int ready = ::poll(&fd, 1, remaining_ms(deadline));
  if (ready <= 0) {
    return false;
  }
  char chunk[4096];
  ssize_t n = ::read(_out, chunk, sizeof chunk);
  if (n > 0) {
    _buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    _eof = true;
    return false;
  }
  return true;
}

std::optional<std::string> Subprocess::read_until(const std::string& text,
                                                  std::chrono::steady_clock::time_point deadline) {
  while (true) {
    // The search covers the whole buffer, leftovers included. For example, with buffer "abc(qemu)
    // x" and text "(qemu) ", "abc(qemu) " is returned and "x" stays for the next call.
    std::size_t at = _buffer.find(text);
    if (at != std::string::npos) {
      std::string found = _buffer.substr(0, at + text.size());
      _buffer.erase(0, at + text.size());
      return found;
    }
    // Gives up at the deadline or at end of output; otherwise it searches again after fill.
    if (std::chrono::steady_clock::now() >= deadline || (!fill(deadline) && (_eof || std::chrono::steady_clock::now() >= deadline))) {
      return std::nullopt;
    }
  }
}

// At the deadline nothing is returned, and what was read stays in the buffer for pending().
std::optional<std::string> Subprocess::read_all(std::chrono::steady_clock::time_point deadline) {
  while (!_eof) {
    if (!fill(deadline) && !_eof) {
      return std::nullopt;
    }
  }
  // clear leaves the moved-from buffer in a known empty state.
  std::string all = std::move(_buffer);
  _buffer.clear();
  return all;
}

// Checks with WNOHANG every 5 ms. An exit gives its status, a signal gives -1, and the deadline
// kills the child and gives -1. Once the child has been reaped, this returns -1 at once.
int Subprocess::wait(std::chrono::steady_clock::time_point deadline) {
  while (_pid > 0) {
    int status = 0;
    pid_t done = ::waitpid(_pid, &status, WNOHANG);
    if (done == _pid) {
      _pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill_child();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

ProgramOutput run_program(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  ProgramOutput result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  try {
    Subprocess child(argv);
    // Output is drained before waiting, so a child that writes more than a pipe holds is not left
    // blocked while the parent waits for its exit.
    std::optional<std::string> output = child.read_all(deadline);
    if (!output) {
      result.output = child.pending();
      result.error = argv[0] + " did not finish within " + std::to_string(timeout.count()) + " ms";
      return result;
    }
    result.output = std::move(*output);
    int status = child.wait(deadline);
    // Any non-zero value is reported as the exit status, including the -1 that wait returns for a
    // signal or a kill at the deadline.
    if (status != 0) {
      result.error = argv[0] + " exited with status " + std::to_string(status);
      return result;
    }
    result.ok = true;
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

}  // namespace tovask::xtensa_test
