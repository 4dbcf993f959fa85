/*
 * Opens a non-blocking TCP connection to a port server and does every later send and wait through
 * poll(), which watches the socket beside the wake-up descriptor so that an interrupted port ends
 * any wait. The constructor tries each resolved address in turn under one shared deadline and
 * keeps the first that connects. send_all, wait_readable and receive_available then use that
 * socket and raise broken connections as SerialPortError.
 */
#include "engine/platform/tcp_connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "engine/common/error_text.h"
#include "engine/platform/serial_port_error.h"

namespace tovask {
namespace {

// Waits for `events` on fd, or the wake-up descriptor, or the deadline.
TcpConnection::Wait wait_for(int fd, int wake_fd, short events, const WaitDeadline& deadline, int& err) {
  err = 0;
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    // A negative wake_fd leaves it out of the poll set, so the wait ends only on the socket or the
    // deadline.
    const int ready = ::poll(p, wake_fd >= 0 ? 2 : 1, deadline.poll_ms());
    if (ready > 0) {
      // The interrupt is checked first, so a signalled wake-up is reported even when the socket is
      // ready too.
      if (wake_fd >= 0 && (p[1].revents & POLLIN)) return TcpConnection::Wait::interrupted;
      return TcpConnection::Wait::ready;
    }
    if (ready == 0) return TcpConnection::Wait::timed_out;
    // A poll failure other than a signal comes back as ready with err set, and the caller raises
    // it; EINTR retries with the time left taken again from the deadline.
    if (errno != EINTR) {
      err = errno;
      return TcpConnection::Wait::ready;
    }
  }
}

std::string server_text(const std::string& host, const std::string& port) {
  return fmt::format("{} port {}", host, port);
}

std::string format_seconds(double s) { return fmt::format("{:g} s", s); }

}  // namespace

TcpConnection::TcpConnection(const std::string& port_name, const std::string& host, const std::string& port,
                             double timeout_s, int wake_fd)
    : _port_name(port_name), _wake_fd(wake_fd) {
  const auto fail = [&](const std::string& why) {
    throw SerialPortError(fmt::format("Could not open port {}: {}", port_name, why));
  };
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV makes the lookup accept the port only as a decimal number, never as a service
  // name.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (lookup != 0 || found == nullptr) {
    // EAI_SYSTEM means the reason is in errno rather than in the lookup's own code.
    fail(fmt::format("cannot find host {} ({})", host, lookup == EAI_SYSTEM ? error_text(errno) : gai_strerror(lookup)));
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);

  // One deadline for all addresses of the host together.
  const WaitDeadline deadline(timeout_s);
  std::string last_error = "no address";
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) {
      last_error = error_text(errno);
      continue;
    }
    int err = 0;
    // A non-blocking connect normally reports EINPROGRESS; any other error moves on to the next
    // address.
    if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        last_error = error_text(errno);
        continue;
      }
      const Wait wait = wait_for(fd.get(), wake_fd, POLLOUT, deadline, err);
      // Interrupt and time-out end the whole attempt at once instead of trying further addresses,
      // because the wake-up and the deadline are shared by every address.
      if (wait == Wait::interrupted) fail(fmt::format("connecting to {} was interrupted", server_text(host, port)));
      if (wait == Wait::timed_out) {
        fail(fmt::format("no answer from {} within {}", server_text(host, port), format_seconds(timeout_s)));
      }
      socklen_t len = sizeof err;
      // After POLLOUT, SO_ERROR holds the result of the connect: 0 means connected, while
      // ECONNREFUSED, for example, sends the loop on to the next address.
      if (err == 0 && ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      if (err != 0) {
        last_error = error_text(err);
        continue;
      }
    }
    // Loader exchanges are small request-response packets: send each at once.
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    _fd = std::move(fd);
    return;
  }
  // Reached when every address failed; the message names the error of the last address tried.
  fail(fmt::format("could not connect to {}: {}", server_text(host, port), last_error));
}

void TcpConnection::_fail(const char* action, int err) const {
  throw SerialPortError(fmt::format("Could not {} port {}: the connection to the server broke ({})", action,
                                    _port_name, error_text(err)));
}

bool TcpConnection::send_all(ByteView data, const WaitDeadline& deadline, Wait& why_not) {
  if (!_fd) throw SerialPortError(fmt::format("Port {} is not open", _port_name));
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL makes a closed peer show up as an EPIPE error instead of raising SIGPIPE.
    const ssize_t put = ::send(_fd.get(), data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) _fail("write to", errno);
    // EAGAIN means the send buffer is full: wait for room, then retry with the bytes still unsent.
    int err = 0;
    why_not = wait_for(_fd.get(), _wake_fd, POLLOUT, deadline, err);
    // Bytes sent before a time-out or interrupt stay sent; why_not says which of the two ended the
    // wait.
    if (why_not != Wait::ready) return false;
    if (err != 0) _fail("write to", err);
  }
  return true;
}

TcpConnection::Wait TcpConnection::wait_readable(const WaitDeadline& deadline) {
  if (!_fd) throw SerialPortError(fmt::format("Port {} is not open", _port_name));
  int err = 0;
  const Wait wait = wait_for(_fd.get(), _wake_fd, POLLIN, deadline, err);
  if (err != 0) _fail("read from", err);
  return wait;
}

Bytes TcpConnection::receive_available(std::size_t max) {
  if (!_fd) throw SerialPortError(fmt::format("Port {} is not open", _port_name));
  Bytes out(max);
  for (;;) {
    // MSG_DONTWAIT returns at once whether or not wait_readable was called first.
    const ssize_t got = ::recv(_fd.get(), out.data(), out.size(), MSG_DONTWAIT);
    if (got > 0) {
      out.resize(static_cast<std::size_t>(got));
      return out;
    }
    if (got == 0) {
      throw SerialPortError(fmt::format("Could not read from port {}: the server closed the connection", _port_name));
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
    _fail("read from", errno);
  }
}

}  // namespace tovask
