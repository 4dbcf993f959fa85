#include "engine/platform/raw_console.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace tovask {
namespace {

// One terminal at a time is held in raw mode; its settings from before are kept here so that
// a forced exit can put them back without the object.
termios g_saved{};
std::atomic<int> g_raw_fd{-1};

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
  if (::tcsetattr(fd, TCSAFLUSH, &tio) != 0) {
    g_raw_fd.store(-1);
    return;
  }
  _active = true;
}

RawConsole::~RawConsole() {
  if (_active) restore_raw_console();
}

void restore_raw_console() noexcept {
  const int fd = g_raw_fd.exchange(-1);
  if (fd >= 0) ::tcsetattr(fd, TCSAFLUSH, &g_saved);
}

}  // namespace tovask
