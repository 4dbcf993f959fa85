#pragma once
// What the serial ports on another machine have in common: a TCP connection to the port
// server, the received data waiting to be read, reads and writes bounded by the port's
// time-outs, and interrupt() (also reached through the job's stop signal, as for a local
// port). The kinds differ in how the stream is coded and in line control, which they add.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "engine/common/stop_signal.h"
#include "engine/platform/port_locator.h"
#include "engine/platform/tcp_connection.h"
#include "engine/platform/timed_serial_port.h"
#include "engine/platform/wake_event.h"

namespace tovask {

class NetworkSerialPort : public TimedSerialPort {
 public:
  static constexpr std::uint32_t DEFAULT_BAUD = 115200;
  // Received data waiting to be read is held up to this much. Reads take no more from the
  // server while it is full, so a server that sends faster than the reader takes is held back
  // by TCP itself; only while waiting for the server's answer to a command of the port's own
  // (which may come after any amount of data) is data beyond it dropped, as a full UART drops it.
  static constexpr std::size_t MAX_WAITING = 256 * 1024;

  ~NetworkSerialPort() override;
  NetworkSerialPort(const NetworkSerialPort&) = delete;
  NetworkSerialPort& operator=(const NetworkSerialPort&) = delete;

  const std::string& name() const override { return _name; }
  std::uint32_t baudrate() const override { return _baud; }

  std::size_t in_waiting() override;
  Bytes read(std::size_t n) override;
  void write(ByteView data) override;

  bool dtr() const override { return _dtr; }

  void close() override;
  bool is_open() const override { return _tcp && _tcp->is_open(); }
  void interrupt() override;

 protected:
  // Connects; throws SerialPortError naming the locator.
  NetworkSerialPort(std::string name, const PortLocator& locator);

  // Takes raw bytes from the server: the data among them goes to `_received` (through
  // `_deliver`), anything else to the kind's own handling.
  virtual void _take_in(ByteView raw) = 0;
  // Codes data for the wire.
  virtual Bytes _code_out(ByteView data) = 0;

  // Appends data to what read() returns (up to MAX_WAITING waiting), unless the kind is
  // discarding input just now.
  void _deliver(ByteView data);
  // Sends bytes as they are (commands of the kind's protocol) under the write time-out.
  void _send_raw(ByteView bytes);
  // Receives what the server sent until `done()` holds or `seconds` pass. False on time-out,
  // also when the server keeps sending other things meanwhile.
  // Throws SerialPortError "... was interrupted" if the port is interrupted meanwhile.
  bool _receive_until(const std::function<bool()>& done, double seconds, const std::string& what);
  // Moves what the server has sent already into the kind's hands, without waiting: while
  // fewer than MAX_WAITING bytes wait, and never more than that much in one call, so a server
  // that never stops sending cannot keep the call going.
  void _receive_available();
  // Waits once for more from the server; false when the deadline passed or the port was interrupted.
  bool _receive_some(const WaitDeadline& deadline);

  void _clear_received() { _received.clear(); _read_at = 0; }

  const PortLocator& _locator() const { return _where; }
  TcpConnection& _connection();

  std::string _name;
  PortLocator _where;
  std::uint32_t _baud = DEFAULT_BAUD;
  bool _dtr = true;
  bool _rts = true;
  bool _discarding = false;  // received data is dropped, not kept (an input purge is under way)

 private:
  Bytes _read_some(std::size_t max, Timeout wait) override;
  std::size_t _waiting() const { return _received.size() - _read_at; }
  // Waits until some data is waiting, the deadline passes or the port is interrupted.
  void _wait_for_some(const WaitDeadline& deadline);
  // Moves up to `n` waiting bytes to the end of `out`.
  void _take_into(Bytes& out, std::size_t n);

  WakeEvent _wake;  // readable once the port is interrupted
  std::unique_ptr<TcpConnection> _tcp;
  StopSignal::Registration _stop_registration;
  Bytes _received;
  std::size_t _read_at = 0;  // bytes of _received already read
};

}  // namespace tovask
