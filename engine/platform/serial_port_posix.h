#pragma once
// A terminal device (USB-to-UART bridge, on-board UART, pseudo-terminal) driven through
// termios. Opens raw 8N1 at 115200 baud, no flow control, no read time-out. Every wait polls
// an eventfd next to the device, which interrupt() makes readable for good. A port opened
// while a job's stop signal is current is interrupted when that job is asked to stop.

#include <string>
#include <string_view>

#include "engine/common/stop_signal.h"
#include "engine/platform/timed_serial_port.h"
#include "engine/platform/wake_event.h"

namespace tovask {

class PosixSerialPort final : public TimedSerialPort {
 public:
  static constexpr std::uint32_t DEFAULT_BAUD = 115200;

  // Opens and configures the device; throws SerialPortError naming the port and the reason.
  explicit PosixSerialPort(std::string name);
  ~PosixSerialPort() override;

  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  const std::string& name() const override { return _name; }

  void set_baudrate(std::uint32_t baud) override;
  std::uint32_t baudrate() const override { return _baud; }

  std::size_t in_waiting() override;
  Bytes read(std::size_t n) override;
  void write(ByteView data) override;

  void reset_input_buffer() override;
  void reset_output_buffer() override;

  void set_dtr(bool state) override;
  void set_rts(bool state) override;
  bool dtr() const override { return _dtr; }

  void close() override;
  bool is_open() const override { return _fd >= 0; }
  void interrupt() override;

 private:
  void _configure();
  Bytes _read_some(std::size_t max, Timeout timeout) override;
  int _open_fd() const;
  void _set_modem_line(int line, std::string_view line_name, bool state);
  void _flush(int queue, std::string_view what);
  [[noreturn]] void _fail(std::string_view action, int err) const;

  std::string _name;
  int _fd = -1;
  WakeEvent _wake;  // readable once the port is interrupted
  StopSignal::Registration _stop_registration;
  std::uint32_t _baud = DEFAULT_BAUD;
  // Opening a terminal asserts both lines; ports without modem lines only keep this record.
  bool _dtr = true;
  bool _rts = true;
};

}  // namespace tovask
