/*
 * Counts the host's opens and closes of the slave end from inotify events. update drains every
 * queued event and reports whether the count fell back to zero, or whether the queue overflowed.
 */
#include "sim/host_session_watch.h"

#include <unistd.h>

#ifdef __linux__
#include <sys/inotify.h>
#endif

#include <cstring>

namespace tovask::sim {

HostSessionWatch::HostSessionWatch([[maybe_unused]] const std::string& slave_path) {
#ifdef __linux__
  _fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // When the watch cannot be added, the descriptor is dropped, so available() is false and callers
  // fall back to the master's hang-up state.
  if (_fd >= 0 && ::inotify_add_watch(_fd, slave_path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    ::close(_fd);
    _fd = -1;
  }
#endif
}

HostSessionWatch::~HostSessionWatch() {
  if (_fd >= 0) ::close(_fd);
}

bool HostSessionWatch::update() {
  bool ended = false;
#ifdef __linux__
  if (_fd < 0) return false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = ::read(_fd, buffer, sizeof buffer);
    if (n <= 0) break;
    // Each record is a fixed header followed by event.len name bytes, so the next record begins
    // that much further on. The header is copied out with memcpy.
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      if (event.mask & IN_OPEN) ++_open_count;
      if ((event.mask & IN_CLOSE) && _open_count > 0 && --_open_count == 0) ended = true;
      if (event.mask & IN_Q_OVERFLOW) ended = true;  // lost track: treat it as a reset
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
#endif
  return ended;
}

}  // namespace tovask::sim
