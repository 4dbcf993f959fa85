#pragma once
// A serial port on another machine, reached through an RFC 2217 port server (ser2net and the
// like): Telnet with the COM-PORT-OPTION, so the baud rate, character format, DTR, RTS and
// input purges are carried to the real port. Opens at 115200 baud 8N1 with no flow control
// and both lines asserted, as a local port does. Every wait on the server is bounded by the
// locator's timeout; a server that does not confirm a rate or format change fails the call
// with a SerialPortError naming the port. A DTR or RTS change it does not confirm is warned
// about once and not waited on again (or never, with ?ign_set_control).

#include <array>
#include <cstdint>
#include <string>

#include "engine/platform/network_serial_port.h"
#include "engine/platform/telnet_codec.h"

namespace tovask {

class Rfc2217SerialPort final : public NetworkSerialPort, private telnet::TelnetReceiver {
 public:
  // COM-PORT-OPTION commands the client sends; the server answers with the code plus 100.
  enum ComPortCommand : std::uint8_t {
    SET_BAUDRATE = 1,
    SET_DATASIZE = 2,
    SET_PARITY = 3,
    SET_STOPSIZE = 4,
    SET_CONTROL = 5,
    PURGE_DATA = 12,
  };
  static constexpr std::uint8_t SERVER_OFFSET = 100;
  // SET-CONTROL values.
  static constexpr std::uint8_t CONTROL_NO_FLOW_CONTROL = 1;
  static constexpr std::uint8_t CONTROL_DTR_ON = 8;
  static constexpr std::uint8_t CONTROL_DTR_OFF = 9;
  static constexpr std::uint8_t CONTROL_RTS_ON = 11;
  static constexpr std::uint8_t CONTROL_RTS_OFF = 12;
  // PURGE-DATA values: the server's buffer of data from the port, of data to it.
  static constexpr std::uint8_t PURGE_RECEIVED = 1;
  static constexpr std::uint8_t PURGE_TO_SEND = 2;

  // Connects, negotiates and configures; throws SerialPortError naming `name`.
  Rfc2217SerialPort(std::string name, const PortLocator& locator);

  void set_baudrate(std::uint32_t baud) override;
  void reset_input_buffer() override;
  void reset_output_buffer() override;
  void set_dtr(bool state) override;
  void set_rts(bool state) override;

 private:
  void _take_in(ByteView raw) override;
  Bytes _code_out(ByteView data) override { return telnet::escape_data(data); }

  void on_data(ByteView data) override { _deliver(data); }
  void on_option(std::uint8_t command, std::uint8_t option) override;
  void on_subnegotiation(std::uint8_t option, ByteView payload) override;

  void _negotiate();
  void _send_com_port(std::uint8_t command, ByteView value);
  // Sends a command and waits for its answer; false when none came within the timeout.
  bool _request(std::uint8_t command, ByteView value, const char* what);
  void _set_line(std::uint8_t value, const char* line_name);
  std::string _seconds() const;

  telnet::TelnetDecoder _decoder;
  // Options this side has offered (WILL) or asked the server for (DO), by option code.
  std::array<bool, 256> _will_sent{};
  std::array<bool, 256> _do_sent{};
  bool _com_port_accepted = false;
  bool _com_port_refused = false;
  // Answers counted per command, and the last answer's value bytes.
  std::array<unsigned, 16> _answers{};
  std::array<Bytes, 16> _last_answer{};
  bool _control_unanswered = false;   // line changes are no longer waited on
  bool _purge_answered_before = true;  // a server that never answered a purge is not waited on again
};

}  // namespace tovask
