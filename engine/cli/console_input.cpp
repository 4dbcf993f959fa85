/*
 * Reads standard input for the monitor through poll, separating no bytes yet from input that has
 * ended for good.
 */
#include "engine/cli/console_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>

namespace tovask {

ConsoleInput::ConsoleInput(int fd) : _fd(fd), _interactive(::isatty(fd) == 1) {}

std::optional<Bytes> ConsoleInput::read(double seconds) {
  if (_ended) return std::nullopt;
  pollfd p{_fd, POLLIN, 0};
  // A negative wait becomes an immediate poll. A fraction rounds up: 0.0004 s waits 1 ms.
  const int wait_ms = static_cast<int>(std::ceil(std::max(seconds, 0.0) * 1000.0));
  const int ready = ::poll(&p, 1, wait_ms);
  // A timeout or an interrupted wait returns empty bytes. Only ended input returns nullopt, and
  // once ended it stays ended.
  if (ready == 0 || (ready < 0 && errno == EINTR)) return Bytes{};
  // A closed or unusable descriptor is input that has ended.
  if (ready < 0 || (p.revents & POLLNVAL) != 0) {
    _ended = true;
    return std::nullopt;
  }
  std::array<std::uint8_t, 4096> buffer;
  const ssize_t got = ::read(_fd, buffer.data(), buffer.size());
  if (got > 0) return Bytes(buffer.begin(), buffer.begin() + got);
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return Bytes{};
  // A read of zero bytes is end of file.
  _ended = true;
  return std::nullopt;
}

}  // namespace tovask
