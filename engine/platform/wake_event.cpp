/*
 * Wraps a non-blocking eventfd used as a one-way flag: signal() adds to its counter, and the
 * counter is not read back here, so once written it stays readable and signalled() polls it
 * without waiting.
 */
#include "engine/platform/wake_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include "engine/common/error_text.h"
#include "engine/platform/serial_port_error.h"

namespace tovask {

WakeEvent::WakeEvent(std::string_view port_name) : _fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!_fd) {
    const int err = errno;
    throw SerialPortError(fmt::format("Could not open port {}: {}", port_name, error_text(err)));
  }
}

void WakeEvent::signal() const noexcept {
  // Writing the counter only fails when it would overflow, and then it is readable already.
  const int fd = _fd.get();
  if (fd < 0) return;
  const std::uint64_t one = 1;
  const ssize_t put = ::write(fd, &one, sizeof one);
  static_cast<void>(put);
}

bool WakeEvent::signalled() const noexcept {
  pollfd p{_fd.get(), POLLIN, 0};
  // A closed event has fd -1, which is checked before polling, so it counts as not signalled.
  return p.fd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

}  // namespace tovask
