/*
 * Passes bytes to and from a raw TCP port server unchanged: incoming bytes are delivered as they
 * arrive and outgoing ones are copied as they are. Each outgoing copy marks that data has flowed,
 * and from then on only the rate already recorded may be set.
 */
#include "engine/platform/socket_serial_port.h"

#include <fmt/format.h>

#include "engine/common/output_sink.h"

namespace tovask {

SocketSerialPort::SocketSerialPort(std::string name, const PortLocator& locator)
    : NetworkSerialPort(std::move(name), locator) {
  output::line(
      "WARNING: %s passes data only: no reset through DTR/RTS and no baud rate change reach the board. Put the "
      "board in its serial loader yourself; connecting goes on as with --before no_reset.",
      _name);
}

void SocketSerialPort::set_baudrate(std::uint32_t baud) {
  if (baud == 0) throw SerialPortError(fmt::format("Could not set baud rate 0 on port {}", _name));
  // Before any data the rate is only what the link is taken to run at.
  if (_data_sent && baud != _baud) {
    throw SerialPortError(fmt::format(
        "Could not set baud rate {} on port {}: a socket:// server keeps its own rate (use rfc2217:// to change it, "
        "or --baud {})",
        baud, _name, _baud));
  }
  _baud = baud;
}

void SocketSerialPort::reset_input_buffer() {
  _receive_available();
  _clear_received();
}

Bytes SocketSerialPort::_code_out(ByteView data) {
  _data_sent = true;
  return Bytes(data.begin(), data.end());
}

}  // namespace tovask
