#include "sim/pty_link.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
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

// Without file notifications, how often a board whose host has closed the port looks for
// it coming back (the master stays hung up until then, so it cannot be waited on).
constexpr int REOPEN_POLL_MS = 10;
// Paced output goes out in slices of about this many seconds, like a UART's FIFO draining.
constexpr double TX_SLICE_S = 0.002;
constexpr std::size_t MAX_READ_BYTES = 65536;
// A host that keeps the port open without reading for this long loses what the board sends,
// as bytes sent into a full buffer on a real link do; the board itself never wedges.
constexpr auto STALLED_OUTPUT = std::chrono::seconds(5);

}  // namespace

PtyLink::PtyLink(bool pace) : _pace(pace), _line_pace(pace) {
  _master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (_master < 0) throw system_error("cannot open a pseudo-terminal");
  const char* name = nullptr;
  if (::grantpt(_master) != 0 || ::unlockpt(_master) != 0 || !(name = ::ptsname(_master))) {
    ::close(_master);
    throw system_error("cannot set up the pseudo-terminal");
  }
  _slave_path = name;
  _watch = std::make_unique<HostSessionWatch>(_slave_path);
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

void PtyLink::_note_hangups(int master_revents) {
  if (_watch->available()) {
    if (_watch->update()) _hung_up = true;
  } else if (master_revents & (POLLHUP | POLLERR)) {
    _hung_up = true;
  }
}

int PtyLink::_poll(short events, int timeout_ms) {
  pollfd fds[3];
  nfds_t count = 0;
  int master_at = -1;
  // A master whose host is away reports a hang-up without end, so it is left out then.
  if (_host_present()) {
    master_at = static_cast<int>(count);
    fds[count++] = {_master, events, 0};
  }
  if (_watch->available()) fds[count++] = {_watch->fd(), POLLIN, 0};
  if (stop_fd() >= 0) fds[count++] = {stop_fd(), POLLIN, 0};
  for (;;) {
    if (stop_requested()) return -1;
    int n = ::poll(fds, count, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (stop_requested()) return -1;
    int revents = n > 0 && master_at >= 0 ? fds[master_at].revents : 0;
    _note_hangups(revents);
    return revents;
  }
}

PtyLink::Event PtyLink::wait(double seconds) {
  if (_hung_up) return Event::hangup;
  int revents = _poll(POLLIN, static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000)));
  if (revents < 0) return Event::stop;
  if (_hung_up) return Event::hangup;
  if (revents & POLLIN) return Event::data;
  return Event::idle;
}

Bytes PtyLink::read() {
  Bytes bytes;
  std::uint8_t buffer[4096];
  while (bytes.size() < MAX_READ_BYTES) {
    ssize_t n = ::read(_master, buffer, sizeof buffer);
    if (n > 0) {
      bytes.insert(bytes.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO && !_watch->available()) _hung_up = true;  // no host end open any more
    break;
  }
  _received += bytes.size();
  if (_line_pace && !bytes.empty()) {
    // The bytes count as received once their last bit would have come in over the wire.
    auto transfer = std::chrono::duration<double>(_byte_seconds() * static_cast<double>(bytes.size()));
    _rx_done = std::max(_rx_done, Clock::now()) + std::chrono::duration_cast<Clock::duration>(transfer);
    _pause_until(_rx_done);
  }
  return bytes;
}

bool PtyLink::wait_for_host() {
  // What the host sent just before it closed died with the reset. Once it is back, new
  // requests may be waiting too, and those must stay.
  // Take the notifications first: a host that has already reopened the port (its open is
  // queued before anything it writes) must not lose its first request.
  if (_watch->available()) {
    _watch->update();
    if (!_watch->host_present()) _discard_input();
  }
  for (;;) {
    if (_watch->available()) {
      if (_watch->host_present()) break;
      if (_poll(POLLIN, -1) < 0) return false;
      continue;
    }
    int revents = _poll(POLLIN, REOPEN_POLL_MS);
    if (revents < 0) return false;
    // The hang-up condition has cleared (or input is waiting): the host is back.
    if (!(revents & (POLLHUP | POLLERR))) break;
    _nap(REOPEN_POLL_MS);
  }
  _hung_up = false;
  _output_stalled = false;
  _rx_done = _tx_done = Clock::now();
  return true;
}

bool PtyLink::write(ByteView bytes) {
  std::size_t slice =
      _line_pace ? std::max<std::size_t>(1, static_cast<std::size_t>(TX_SLICE_S / _byte_seconds())) : bytes.size();
  // A host that closed the port after its request gets no answer in the next session.
  _note_hangups(0);
  std::size_t done = 0;
  auto progress = Clock::now();
  while (done < bytes.size()) {
    if (_hung_up || stop_requested()) return false;
    std::size_t want = std::min(slice, bytes.size() - done);
    ssize_t n = ::write(_master, bytes.data() + done, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (_output_stalled || Clock::now() - progress > STALLED_OUTPUT) {
        if (!_output_stalled)
          std::fprintf(stderr, "tovask-board: the host has not read for %lld s; output is lost until it does\n",
                       static_cast<long long>(STALLED_OUTPUT.count()));
        _output_stalled = true;
        return true;
      }
      if (_poll(POLLOUT, 100) < 0) return false;
      continue;
    }
    if (n < 0) {
      _hung_up = true;
      return false;
    }
    done += static_cast<std::size_t>(n);
    _sent += static_cast<std::uint64_t>(n);
    progress = Clock::now();
    _output_stalled = false;
    if (_line_pace) {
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
    if (stop_requested() || _hung_up) return false;
    auto now = Clock::now();
    if (now >= until) return true;
    auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    // Sleep on the notifications and the stop pipe only: waking for input would spin.
    pollfd fds[2];
    nfds_t count = 0;
    if (_watch->available()) fds[count++] = {_watch->fd(), POLLIN, 0};
    if (stop_fd() >= 0) fds[count++] = {stop_fd(), POLLIN, 0};
    ::poll(fds, count, static_cast<int>(std::clamp<long long>(left_ms, 1, 50)));
    pollfd master{_master, 0, 0};
    int revents = ::poll(&master, 1, 0) > 0 ? master.revents : 0;
    _note_hangups(revents);
  }
}

void PtyLink::_discard_input() {
  std::uint8_t buffer[4096];
  while (::read(_master, buffer, sizeof buffer) > 0) {
  }
}

void PtyLink::_nap(int ms) {
  pollfd stop{stop_fd(), POLLIN, 0};
  if (stop_fd() >= 0) ::poll(&stop, 1, ms);
  else ::usleep(static_cast<useconds_t>(ms) * 1000);
}

std::optional<std::uint32_t> PtyLink::host_baud() const { return host_line_baud(_master); }

}  // namespace tovask::sim
