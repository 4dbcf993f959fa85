#include "engine/platform/network_serial_port.h"

#include <algorithm>

#include <fmt/format.h>

namespace tovask {
namespace {

// One receive takes up to this much; more waiting is taken by the next one.
constexpr std::size_t RECEIVE_CHUNK = 64 * 1024;
static_assert(RECEIVE_CHUNK <= NetworkSerialPort::MAX_WAITING);

}  // namespace

NetworkSerialPort::NetworkSerialPort(std::string name, const PortLocator& locator)
    : _name(std::move(name)), _where(locator), _wake(_name) {
  try {
    if (StopSignal* signal = StopSignal::current()) _stop_registration = signal->on_stop([this] { interrupt(); });
    _tcp = std::make_unique<TcpConnection>(_name, locator.host, locator.port, locator.timeout, _wake.fd());
  } catch (...) {
    close();
    throw;
  }
}

NetworkSerialPort::~NetworkSerialPort() { close(); }

TcpConnection& NetworkSerialPort::_connection() {
  if (!is_open()) throw SerialPortError(fmt::format("Port {} is not open", _name));
  return *_tcp;
}

void NetworkSerialPort::_deliver(ByteView data) {
  if (_discarding) return;
  const std::size_t waiting = _waiting();
  // What has been read goes once it is at least as much as what has not, so the buffer stays
  // within twice the bound and each byte is moved at most once on average.
  if (_read_at > 0 && _read_at >= waiting) {
    _received.erase(_received.begin(), _received.begin() + static_cast<std::ptrdiff_t>(_read_at));
    _read_at = 0;
  }
  const std::size_t room = MAX_WAITING - std::min(waiting, MAX_WAITING);
  append(_received, data.first(std::min(room, data.size())));
}

bool NetworkSerialPort::_receive_until(const std::function<bool()>& done, double seconds, const std::string& what) {
  const WaitDeadline deadline(seconds);
  _receive_available();
  while (!done()) {
    if (_wake.signalled()) throw SerialPortError(fmt::format("{} on port {} was interrupted", what, _name));
    // A server that keeps sending always has more to read: the deadline ends the wait all the same.
    if (deadline.passed() || !_receive_some(deadline)) {
      if (_wake.signalled()) throw SerialPortError(fmt::format("{} on port {} was interrupted", what, _name));
      return done();
    }
  }
  return true;
}

void NetworkSerialPort::_receive_available() {
  TcpConnection& tcp = _connection();
  for (std::size_t taken = 0; taken < MAX_WAITING && _waiting() + RECEIVE_CHUNK <= MAX_WAITING;) {
    const Bytes raw = tcp.receive_available(RECEIVE_CHUNK);
    if (raw.empty()) return;
    _take_in(raw);
    if (raw.size() < RECEIVE_CHUNK) return;
    taken += raw.size();
  }
}

bool NetworkSerialPort::_receive_some(const WaitDeadline& deadline) {
  TcpConnection& tcp = _connection();
  if (tcp.wait_readable(deadline) != TcpConnection::Wait::ready) return false;
  const Bytes raw = tcp.receive_available(RECEIVE_CHUNK);
  _take_in(raw);
  return true;
}

std::size_t NetworkSerialPort::in_waiting() {
  _receive_available();
  return _waiting();
}

void NetworkSerialPort::_wait_for_some(const WaitDeadline& deadline) {
  _receive_available();
  // A server sending only protocol bytes (no data) keeps the connection readable: the
  // deadline, not the lack of input, ends the wait then.
  while (_waiting() == 0) {
    if (_wake.signalled() || deadline.passed() || !_receive_some(deadline)) break;
  }
}

void NetworkSerialPort::_take_into(Bytes& out, std::size_t n) {
  const std::size_t take = std::min(n, _waiting());
  const auto from = _received.begin() + static_cast<std::ptrdiff_t>(_read_at);
  out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(take));
  _read_at += take;
  if (_read_at == _received.size()) _clear_received();
}

Bytes NetworkSerialPort::read(std::size_t n) {
  _connection();
  const WaitDeadline deadline(_read_timeout);
  Bytes out;
  // Taken as it comes, so a read of more than MAX_WAITING bytes fills up from the server in turns.
  for (;;) {
    _take_into(out, n - out.size());
    if (out.size() >= n) return out;
    _wait_for_some(deadline);
    if (_waiting() == 0) return out;
  }
}

Bytes NetworkSerialPort::_read_some(std::size_t max, Timeout wait) {
  _connection();
  _wait_for_some(WaitDeadline(wait));
  Bytes out;
  _take_into(out, max);
  return out;
}

void NetworkSerialPort::_send_raw(ByteView bytes) {
  TcpConnection& tcp = _connection();
  const WaitDeadline deadline(_write_timeout);
  TcpConnection::Wait why_not = TcpConnection::Wait::ready;
  if (tcp.send_all(bytes, deadline, why_not)) return;
  if (why_not == TcpConnection::Wait::interrupted) {
    throw SerialPortError(fmt::format("Writing to port {} was interrupted", _name));
  }
  throw SerialPortError(fmt::format("Write timeout on port {}: the server did not take the {} bytes being sent within {:g} s",
                                    _name, bytes.size(), _write_timeout.value_or(0)));
}

void NetworkSerialPort::write(ByteView data) {
  _connection();
  if (_wake.signalled()) throw SerialPortError(fmt::format("Writing to port {} was interrupted", _name));
  _send_raw(_code_out(data));
}

void NetworkSerialPort::interrupt() { _wake.signal(); }

void NetworkSerialPort::close() {
  // First, so no stop request can reach the descriptors while they are closed.
  _stop_registration.reset();
  if (_tcp) _tcp->close();
  _wake.close();
}

}  // namespace tovask
