#include "engine/platform/serial_port_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "engine/common/error_text.h"
#include "engine/platform/serial_baud_linux.h"

namespace tovask {
namespace {

std::string reason(int err) { return error_text(err); }

// errno values with which the kernel reports that the device behind an open port went away.
constexpr int DEVICE_GONE_ERRORS[] = {EIO, ENXIO, ENODEV};

bool device_gone(int err) {
  return std::find(std::begin(DEVICE_GONE_ERRORS), std::end(DEVICE_GONE_ERRORS), err) !=
         std::end(DEVICE_GONE_ERRORS);
}

std::string open_failure(const std::string& name, int err) {
  std::string message = fmt::format("Could not open port {}: {}", name, reason(err));
  if (err == EACCES || err == EPERM) {
    message +=
        ". To get access, add your user to the 'dialout' group "
        "(sudo usermod -a -G dialout $USER) and log in again";
  }
  return message;
}

// The end of a wait given as a time-out in seconds; none when unbounded.
class Deadline {
 public:
  explicit Deadline(Timeout timeout) : _bounded(timeout.has_value()), _end(now() + timeout.value_or(0.0)) {}

  // What to hand poll(): -1 to wait without bound, else the milliseconds left (0 once over).
  int poll_ms() const {
    if (!_bounded) return -1;
    const double left_ms = std::ceil((_end - now()) * 1000.0);
    return static_cast<int>(std::clamp(left_ms, 0.0, static_cast<double>(INT_MAX)));
  }

 private:
  static double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  bool _bounded;
  double _end;
};

enum class Wait { ready, timed_out, interrupted };

// Waits until fd is ready for `events`, the deadline passes or wake_fd says the port was
// interrupted. `err` is set when the wait itself failed (then the result is `ready`).
Wait wait_ready(int fd, int wake_fd, short events, const Deadline& deadline, int& err) {
  err = 0;
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    const int ready = ::poll(p, 2, deadline.poll_ms());
    if (ready > 0) {
      if (p[1].revents & POLLIN) return Wait::interrupted;
      err = (p[0].revents & POLLNVAL) ? EBADF : 0;
      return Wait::ready;
    }
    if (ready == 0) return Wait::timed_out;
    if (errno != EINTR) {
      err = errno;
      return Wait::ready;
    }
  }
}

}  // namespace

PosixSerialPort::PosixSerialPort(std::string name) : _name(std::move(name)) {
  _fd = ::open(_name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (_fd < 0) throw SerialPortError(open_failure(_name, errno));
  try {
    // One program at a time: a second one talking to the same board would break the first
    // one's job half-way. The lock goes with the descriptor, so it ends when the port closes,
    // whatever way the program ends.
    if (::flock(_fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) throw SerialPortError(fmt::format("Port {} is in use by another program", _name));
      if (errno != ENOLCK && errno != EINVAL) {
        throw SerialPortError(fmt::format("Could not open port {}: {}", _name, reason(errno)));
      }
    }
    _wake = WakeEvent(_name);
    _configure();
    if (StopSignal* signal = StopSignal::current()) _stop_registration = signal->on_stop([this] { interrupt(); });
  } catch (...) {
    close();
    throw;
  }
}

PosixSerialPort::~PosixSerialPort() { close(); }

void PosixSerialPort::_configure() {
  termios tio{};
  if (::tcgetattr(_fd, &tio) != 0) {
    throw SerialPortError(fmt::format("Could not open port {}: not a serial port ({})", _name, reason(errno)));
  }
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With O_NONBLOCK, VMIN=1 makes an empty read say EAGAIN, so a read of 0 means hang-up.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(_fd, TCSANOW, &tio) != 0) {
    throw SerialPortError(fmt::format("Could not configure port {}: {}", _name, reason(errno)));
  }
  set_baudrate(DEFAULT_BAUD);
  set_dtr(_dtr);
  set_rts(_rts);
}

int PosixSerialPort::_open_fd() const {
  if (_fd < 0) throw SerialPortError(fmt::format("Port {} is not open", _name));
  return _fd;
}

void PosixSerialPort::_fail(std::string_view action, int err) const {
  if (device_gone(err)) {
    throw SerialPortError(
        fmt::format("Could not {} port {}: the device has disconnected ({})", action, _name, reason(err)));
  }
  throw SerialPortError(fmt::format("Could not {} port {}: {}", action, _name, reason(err)));
}

void PosixSerialPort::set_baudrate(std::uint32_t baud) {
  const int fd = _open_fd();
  // Rate 0 means "hang up" to a terminal, never a line speed.
  if (baud == 0) throw SerialPortError(fmt::format("Could not set baud rate 0 on port {}", _name));
  if (!set_baud_linux(fd, baud)) {
    throw SerialPortError(fmt::format("Could not set baud rate {} on port {}: {}", baud, _name, reason(errno)));
  }
  _baud = get_baud_linux(fd).value_or(baud);
}

std::size_t PosixSerialPort::in_waiting() {
  int count = 0;
  if (::ioctl(_open_fd(), FIONREAD, &count) != 0) _fail("query", errno);
  return static_cast<std::size_t>(std::max(count, 0));
}

Bytes PosixSerialPort::read(std::size_t n) {
  // Reads land straight in the result, a bounded chunk at a time, so a huge n costs nothing up front.
  constexpr std::size_t CHUNK = 64 * 1024;
  const int fd = _open_fd();
  const Deadline deadline(_read_timeout);
  Bytes out;
  while (out.size() < n) {
    const std::size_t at = out.size();
    out.resize(at + std::min(n - at, CHUNK));
    const ssize_t got = ::read(fd, out.data() + at, out.size() - at);
    const int err = errno;
    out.resize(at + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got > 0) continue;
    if (got == 0) _fail("read from", EIO);
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) _fail("read from", err);
    int poll_err = 0;
    if (wait_ready(fd, _wake.fd(), POLLIN, deadline, poll_err) != Wait::ready) break;
    if (poll_err != 0) _fail("read from", poll_err);
  }
  return out;
}

Bytes PosixSerialPort::_read_some(std::size_t max, Timeout timeout) {
  // Wait first: the caller has taken everything that was there, so a read now would only
  // find nothing and cost a system call.
  // A burst lands on the stack and only what arrived is copied out: zeroing a result sized
  // for the largest burst would cost more than the read.
  const int fd = _open_fd();
  const Deadline deadline(timeout);
  std::array<std::uint8_t, 4096> buffer;
  for (;;) {
    int poll_err = 0;
    if (wait_ready(fd, _wake.fd(), POLLIN, deadline, poll_err) != Wait::ready) return {};
    if (poll_err != 0) _fail("read from", poll_err);
    const ssize_t got = ::read(fd, buffer.data(), std::min(max, buffer.size()));
    const int err = errno;
    if (got > 0) return Bytes(buffer.begin(), buffer.begin() + got);
    if (got == 0) _fail("read from", EIO);
    if (err != EINTR && err != EAGAIN && err != EWOULDBLOCK) _fail("read from", err);
  }
}

void PosixSerialPort::write(ByteView data) {
  const int fd = _open_fd();
  const Deadline deadline(_write_timeout);
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t put = ::write(fd, data.data() + done, data.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) _fail("write to", errno);
    int poll_err = 0;
    const Wait wait = wait_ready(fd, _wake.fd(), POLLOUT, deadline, poll_err);
    if (wait == Wait::timed_out) throw SerialPortError("Write timeout");
    if (wait == Wait::interrupted) throw SerialPortError(fmt::format("Writing to port {} was interrupted", _name));
    if (poll_err != 0) _fail("write to", poll_err);
  }
}

void PosixSerialPort::_flush(int queue, std::string_view what) {
  if (::tcflush(_open_fd(), queue) != 0) _fail(what, errno);
}

void PosixSerialPort::reset_input_buffer() { _flush(TCIFLUSH, "discard input of"); }

void PosixSerialPort::reset_output_buffer() { _flush(TCOFLUSH, "discard output of"); }

void PosixSerialPort::_set_modem_line(int line, std::string_view line_name, bool state) {
  // Pseudo-terminals and some bridges have no modem lines: the kernel says ENOTTY or EINVAL.
  if (::ioctl(_open_fd(), state ? TIOCMBIS : TIOCMBIC, &line) != 0 && errno != ENOTTY && errno != EINVAL) {
    _fail(fmt::format("set {} on", line_name), errno);
  }
}

void PosixSerialPort::set_dtr(bool state) {
  _set_modem_line(TIOCM_DTR, "DTR", state);
  _dtr = state;
}

void PosixSerialPort::set_rts(bool state) {
  _set_modem_line(TIOCM_RTS, "RTS", state);
  _rts = state;
}

void PosixSerialPort::interrupt() { _wake.signal(); }

void PosixSerialPort::close() {
  // First, so no stop request can reach the descriptors while they are closed.
  _stop_registration.reset();
  _wake.close();
  if (_fd < 0) return;
  ::close(_fd);
  _fd = -1;
}

}  // namespace tovask
