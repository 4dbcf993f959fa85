#include "sim/pty_link.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "sim/line_baud.h"
#include "sim/stop_signal.h"

namespace tovask::sim {

namespace {

std::runtime_error system_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// How often a board whose host has closed the port looks for it coming back.
constexpr int REOPEN_POLL_MS = 10;
// Paced output goes out in slices of about this many seconds, like a UART's FIFO draining.
constexpr double TX_SLICE_S = 0.002;

}  // namespace

PtyLink::PtyLink(bool pace) : _pace(pace) {
  _master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (_master < 0) throw system_error("cannot open a pseudo-terminal");
  if (::grantpt(_master) != 0 || ::unlockpt(_master) != 0) {
    ::close(_master);
    throw system_error("cannot unlock the pseudo-terminal");
  }
  const char* name = ::ptsname(_master);
  if (!name) {
    ::close(_master);
    throw system_error("cannot name the pseudo-terminal");
  }
  _slave_path = name;
  // Settings made through the master apply to the host's end until the host changes them.
  struct termios tio {};
  if (::tcgetattr(_master, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    ::tcsetattr(_master, TCSANOW, &tio);
  }
  ::fcntl(_master, F_SETFL, ::fcntl(_master, F_GETFL) | O_NONBLOCK);
}

PtyLink::~PtyLink() {
  if (_master >= 0) ::close(_master);
}

int PtyLink::_poll(short events, int timeout_ms) {
  pollfd fds[2] = {{_master, events, 0}, {stop_fd(), POLLIN, 0}};
  nfds_t count = stop_fd() >= 0 ? 2 : 1;
  for (;;) {
    if (stop_requested()) return -1;
    int n = ::poll(fds, count, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (stop_requested()) return -1;
    if (n <= 0) return 0;
    return fds[0].revents;
  }
}

PtyLink::Event PtyLink::wait(double seconds) {
  if (_hung_up) return Event::hangup;
  int revents = _poll(POLLIN, static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000)));
  if (revents < 0) return Event::stop;
  if (revents & POLLIN) return Event::data;
  if (revents & (POLLHUP | POLLERR)) {
    _hung_up = true;
    return Event::hangup;
  }
  return Event::idle;
}

Bytes PtyLink::read() {
  Bytes bytes;
  std::uint8_t buffer[4096];
  for (;;) {
    ssize_t n = ::read(_master, buffer, sizeof buffer);
    if (n > 0) {
      bytes.insert(bytes.end(), buffer, buffer + n);
      if (bytes.size() >= 65536) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) _hung_up = true;  // no slave open any more
    break;
  }
  if (_pace && !bytes.empty()) {
    // The bytes count as received once their last bit would have come in over the wire.
    auto transfer = std::chrono::duration<double>(_byte_seconds() * static_cast<double>(bytes.size()));
    _rx_done = std::max(_rx_done, Clock::now()) + std::chrono::duration_cast<Clock::duration>(transfer);
    _pause_until(_rx_done);
  }
  return bytes;
}

bool PtyLink::wait_for_host() {
  for (;;) {
    int revents = _poll(POLLIN, REOPEN_POLL_MS);
    if (revents < 0) return false;
    if (!(revents & (POLLHUP | POLLERR))) {
      // The hang-up condition has cleared (or input is waiting): the host is back.
      _hung_up = false;
      _rx_done = _tx_done = Clock::now();
      return true;
    }
    _nap(REOPEN_POLL_MS);
  }
}

bool PtyLink::write(ByteView bytes) {
  std::size_t slice = _pace ? std::max<std::size_t>(1, static_cast<std::size_t>(TX_SLICE_S / _byte_seconds())) : bytes.size();
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (_hung_up) return false;
    std::size_t want = std::min(slice, bytes.size() - done);
    ssize_t n = ::write(_master, bytes.data() + done, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The host is not reading; wait for room, but not past a hang-up or a stop.
      int revents = _poll(POLLOUT, 100);
      if (revents < 0) return false;
      if (revents & (POLLHUP | POLLERR)) _hung_up = true;
      continue;
    }
    if (n < 0) {
      _hung_up = true;
      return false;
    }
    done += static_cast<std::size_t>(n);
    if (_pace) {
      auto transfer = std::chrono::duration<double>(_byte_seconds() * static_cast<double>(n));
      _tx_done = std::max(_tx_done, Clock::now()) + std::chrono::duration_cast<Clock::duration>(transfer);
      if (!_pause_until(_tx_done)) return false;
    }
  }
  return true;
}

bool PtyLink::pause(double seconds) {
  if (seconds <= 0) return !_hung_up && !stop_requested();
  auto span = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  return _pause_until(Clock::now() + span);
}

bool PtyLink::_pause_until(Clock::time_point until) {
  for (;;) {
    if (stop_requested()) return false;
    auto now = Clock::now();
    if (now >= until) return !_hung_up;
    auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    _nap(static_cast<int>(std::clamp<long long>(left_ms, 1, 50)));
    pollfd master{_master, 0, 0};
    if (::poll(&master, 1, 0) > 0 && (master.revents & (POLLHUP | POLLERR))) _hung_up = true;
    if (_hung_up) return false;
  }
}

void PtyLink::_nap(int ms) {
  pollfd stop{stop_fd(), POLLIN, 0};
  if (stop_fd() >= 0) ::poll(&stop, 1, ms);
  else ::usleep(static_cast<useconds_t>(ms) * 1000);
}

std::optional<std::uint32_t> PtyLink::host_baud() const { return host_line_baud(_master); }

}  // namespace tovask::sim
