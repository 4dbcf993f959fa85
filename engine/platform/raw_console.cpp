#include "engine/platform/raw_console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <iterator>

namespace tovask {
namespace {

// One terminal at a time is held in raw mode; its settings from before are kept here so that
// a forced exit can put them back without the object.
termios g_saved{};
std::atomic<int> g_raw_fd{-1};

// Signals whose default action ends the process while the terminal is raw: a closed pipe on
// standard output (`tovask monitor | head`), a hang-up, a quit sent with kill. Their handler
// puts the terminal back and lets the signal end the process as it would have.
constexpr int ENDING_SIGNALS[] = {SIGPIPE, SIGHUP, SIGQUIT};
struct sigaction g_previous[std::size(ENDING_SIGNALS)];

extern "C" void put_back_and_end(int signal_number) {
  restore_raw_console();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered once the handler returns
}

void catch_ending_signals() {
  struct sigaction action{};
  action.sa_handler = put_back_and_end;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) ::sigaction(ENDING_SIGNALS[i], &action, &g_previous[i]);
}

void release_ending_signals() {
  for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) ::sigaction(ENDING_SIGNALS[i], &g_previous[i], nullptr);
}

}  // namespace

RawConsole::RawConsole(int fd) {
  if (::isatty(fd) != 1 || g_raw_fd.load() >= 0) return;
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return;
  g_saved = tio;
  // Keys as typed: no line editing, no echo, no flow control or CR/NL translation on input.
  tio.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  // Ctrl-C still interrupts; suspending or quitting from the keyboard would leave the terminal
  // raw, so those keys go to the board like any other.
  tio.c_lflag |= ISIG;
  tio.c_cc[VSUSP] = _POSIX_VDISABLE;
  tio.c_cc[VQUIT] = _POSIX_VDISABLE;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  g_raw_fd.store(fd);
  catch_ending_signals();
  if (::tcsetattr(fd, TCSAFLUSH, &tio) != 0) {
    g_raw_fd.store(-1);
    release_ending_signals();
    return;
  }
  _active = true;
}

RawConsole::~RawConsole() {
  if (!_active) return;
  restore_raw_console();
  release_ending_signals();
}

void restore_raw_console() noexcept {
  const int fd = g_raw_fd.exchange(-1);
  if (fd >= 0) ::tcsetattr(fd, TCSAFLUSH, &g_saved);
}

}  // namespace tovask
