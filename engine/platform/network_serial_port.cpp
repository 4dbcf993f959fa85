#include "engine/platform/network_serial_port.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

namespace tovask {
namespace {

// One receive takes up to this much; more waiting is taken by the next one.
constexpr std::size_t RECEIVE_CHUNK = 64 * 1024;

void check_timeout(Timeout timeout, std::string_view which) {
  if (timeout && (std::isnan(*timeout) || *timeout < 0.0)) {
    throw std::invalid_argument(fmt::format("Invalid {} time-out: {}", which, *timeout));
  }
}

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

void NetworkSerialPort::set_read_timeout(Timeout timeout) {
  check_timeout(timeout, "read");
  _read_timeout = timeout;
}

bool NetworkSerialPort::set_write_timeout(Timeout timeout) {
  check_timeout(timeout, "write");
  _write_timeout = timeout;
  return true;
}

void NetworkSerialPort::_deliver(ByteView data) {
  if (_discarding) return;
  // Drop what has been read already before the buffer grows again.
  if (_read_at > 0 && _read_at == _received.size()) _clear_received();
  append(_received, data);
}

bool NetworkSerialPort::_receive_until(const std::function<bool()>& done, double seconds, const std::string& what) {
  const WaitDeadline deadline(seconds);
  _receive_available();
  while (!done()) {
    if (_wake.signalled()) throw SerialPortError(fmt::format("{} on port {} was interrupted", what, _name));
    if (!_receive_some(deadline)) {
      if (_wake.signalled()) throw SerialPortError(fmt::format("{} on port {} was interrupted", what, _name));
      return done();
    }
  }
  return true;
}

void NetworkSerialPort::_receive_available() {
  TcpConnection& tcp = _connection();
  for (;;) {
    const Bytes raw = tcp.receive_available(RECEIVE_CHUNK);
    if (raw.empty()) return;
    _take_in(raw);
    if (raw.size() < RECEIVE_CHUNK) return;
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
  return _received.size() - _read_at;
}

void NetworkSerialPort::_wait_for_waiting(std::size_t n) {
  _connection();
  const WaitDeadline deadline(_read_timeout);
  _receive_available();
  while (_received.size() - _read_at < n) {
    if (_wake.signalled() || !_receive_some(deadline)) break;
  }
}

Bytes NetworkSerialPort::_take(std::size_t n) {
  const std::size_t take = std::min(n, _received.size() - _read_at);
  const auto from = _received.begin() + static_cast<std::ptrdiff_t>(_read_at);
  Bytes out(from, from + static_cast<std::ptrdiff_t>(take));
  _read_at += take;
  if (_read_at == _received.size()) _clear_received();
  return out;
}

Bytes NetworkSerialPort::read(std::size_t n) {
  _wait_for_waiting(n);
  return _take(n);
}

Bytes NetworkSerialPort::read_some(std::size_t max) {
  _wait_for_waiting(1);
  return _take(max);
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
