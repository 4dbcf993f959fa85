/*
 * Runs one program as a forked child whose standard output and error share one pipe, reads that
 * pipe until end of file or a deadline, then reaps the child with wait4 to take its own CPU time
 * and peak memory. The pipe is close-on-exec, so after exec the child holds it only as its stdout
 * and stderr, and end of file means those copies are closed.
 */
#include "bench/measured_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace tovask::bench {

namespace {

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

}  // namespace

Measured run_measured(const std::string& program, const std::vector<std::string>& args, std::chrono::seconds limit) {
  using Clock = std::chrono::steady_clock;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot start " + program + ": " + std::generic_category().message(errno));
  // execv takes non-const pointers but does not change the strings; its list must end with a null
  // pointer.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const auto started = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    throw std::runtime_error("cannot start " + program + ": " + std::generic_category().message(errno));
  }
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);

  Measured m;
  const auto deadline = started + limit;
  bool killed = false;
  int fd = pipe_fds[0];
  // Read the output until the child closes it (or the limit passes, when it is killed).
  while (fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    // Each wait lasts at most one second, so the deadline is checked at least that often.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file or a read error ends the reading; the child is then waited for with no time
    // limit.
    if (n <= 0) break;
    m.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  m.wall_s = std::chrono::duration<double>(Clock::now() - started).count();
  m.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  m.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux reports KiB
  // A killed child reports -1 whatever wait4 says; otherwise a death by signal gives 128 plus its
  // number, as shells do, so SIGKILL (9) gives 137.
  if (killed)
    m.status = -1;
  else
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

}  // namespace tovask::bench
