#pragma once
// A serial port on another machine behind a server that passes bytes and nothing else
// (raw TCP). The baud rate and the DTR and RTS lines cannot be carried: setting them only
// records the value, and opening the port warns once that the board must already be in its
// serial loader, at the server's rate. A change of rate once data has flowed cannot be
// followed by the server and fails.

#include <string>

#include "engine/platform/network_serial_port.h"

namespace tovask {

class SocketSerialPort final : public NetworkSerialPort {
 public:
  // Connects and prints the warning; throws SerialPortError naming `name`.
  SocketSerialPort(std::string name, const PortLocator& locator);

  void set_baudrate(std::uint32_t baud) override;
  bool carries_baud_changes() const override { return false; }
  void reset_input_buffer() override;
  void reset_output_buffer() override {}
  void set_dtr(bool state) override { _dtr = state; }
  void set_rts(bool state) override { _rts = state; }

 private:
  void _take_in(ByteView raw) override { _deliver(raw); }
  Bytes _code_out(ByteView data) override;

  bool _data_sent = false;
};

}  // namespace tovask
