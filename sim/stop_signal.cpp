#include "sim/stop_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace tovask::sim {

namespace {
volatile std::sig_atomic_t g_stop = 0;
int g_pipe[2] = {-1, -1};

// The write to the wake-up pipe may set errno; the interrupted code may be about to read it.
void on_signal(int) {
  const int saved = errno;
  request_stop();
  errno = saved;
}
}  // namespace

void request_stop() {
  g_stop = 1;
  if (g_pipe[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);  // full pipe: already woken
  }
}

void install_stop_signals() {
  if (g_pipe[0] < 0 && ::pipe(g_pipe) == 0) {
    for (int fd : g_pipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (int fd : g_pipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

bool stop_requested() { return g_stop != 0; }

int stop_fd() { return g_pipe[0]; }

}  // namespace tovask::sim
