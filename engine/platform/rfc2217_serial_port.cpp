/*
 * Speaks Telnet with the COM-PORT-OPTION over the NetworkSerialPort connection. The constructor
 * offers options and waits for the server to take up port control. It then sets rate, character
 * format and lines, and closes the connection if any step throws. Incoming bytes pass through
 * _take_in to the Telnet decoder, which calls back on_data, on_option and on_subnegotiation.
 * on_subnegotiation counts each server answer per command in _answers, and _request sends a
 * command and waits until that count moves. _will_sent and _do_sent record what has been agreed,
 * so a negotiation reply goes out only when something changes.
 */
#include "engine/platform/rfc2217_serial_port.h"

#include <fmt/format.h>

#include "engine/common/output_sink.h"

namespace tovask {
namespace {

using namespace telnet;

bool supported_option(std::uint8_t option) {
  return option == OPTION_BINARY || option == OPTION_SGA || option == OPTION_COM_PORT;
}

// Most significant byte first, as SET-BAUDRATE carries the rate: 115200 (0x0001C200) becomes 00 01
// C2 00.
Bytes big_endian_u32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// RFC 2217 character format values.
constexpr std::uint8_t DATASIZE_8 = 8;
constexpr std::uint8_t PARITY_NONE = 1;
constexpr std::uint8_t STOPSIZE_1 = 1;

}  // namespace

Rfc2217SerialPort::Rfc2217SerialPort(std::string name, const PortLocator& locator)
    : NetworkSerialPort(std::move(name), locator) {
  // Waits on the server during set-up are bounded by the locator's timeout, not unbounded.
  set_write_timeout(locator.timeout);
  // Closing on any failure after connecting means a half-configured port is never handed out.
  try {
    _negotiate();
    set_baudrate(DEFAULT_BAUD);
    const std::uint8_t datasize = DATASIZE_8, parity = PARITY_NONE, stopsize = STOPSIZE_1,
                       flow = CONTROL_NO_FLOW_CONTROL;
    // Stops at the first setting the server does not confirm. The message lists all four settings,
    // not just that one.
    if (!_request(SET_DATASIZE, ByteView(&datasize, 1), "data size") ||
        !_request(SET_PARITY, ByteView(&parity, 1), "parity") ||
        !_request(SET_STOPSIZE, ByteView(&stopsize, 1), "stop size") ||
        !_request(SET_CONTROL, ByteView(&flow, 1), "flow control")) {
      throw SerialPortError(fmt::format(
          "Could not configure port {}: the server did not confirm 8 data bits, no parity, 1 stop bit and no flow "
          "control within {}",
          _name, _seconds()));
    }
    // An unconfirmed line change only warns here, so opening still succeeds against a server that
    // ignores line control.
    set_dtr(true);
    set_rts(true);
  } catch (...) {
    close();
    throw;
  }
  // Lifts the set-up bound, so later writes wait without limit again.
  set_write_timeout(std::nullopt);
}

std::string Rfc2217SerialPort::_seconds() const { return fmt::format("{:g} s", _locator().timeout); }

void Rfc2217SerialPort::_negotiate() {
  Bytes offer;
  // Offers BINARY, SGA and COM-PORT and asks the server for BINARY and SGA, all in one send.
  // Marking them as sent first lets on_option treat the server's replies as answers and not send
  // them again.
  for (const std::uint8_t option : {OPTION_BINARY, OPTION_SGA, OPTION_COM_PORT}) {
    append(offer, option_command(WILL, option));
    _will_sent[option] = true;
  }
  for (const std::uint8_t option : {OPTION_BINARY, OPTION_SGA}) {
    append(offer, option_command(DO, option));
    _do_sent[option] = true;
  }
  _send_raw(offer);
  // Only the COM-PORT answer is waited for. Replies about the other options are handled as they
  // arrive but are not required.
  const bool answered = _receive_until([this] { return _com_port_accepted || _com_port_refused; },
                                       _locator().timeout, "Opening");
  // Refusal is checked before the timeout, so a server that sent DONT gets the clearer message.
  if (_com_port_refused) {
    throw SerialPortError(fmt::format(
        "Could not open port {}: the server refuses RFC 2217 port control (for a server that only passes bytes, "
        "use socket://)",
        _name));
  }
  if (!answered) {
    throw SerialPortError(
        fmt::format("Could not open port {}: the server did not take up RFC 2217 port control within {} (is it an "
                    "RFC 2217 server?)",
                    _name, _seconds()));
  }
}

void Rfc2217SerialPort::_take_in(ByteView raw) { _decoder.feed(raw, *this); }

void Rfc2217SerialPort::on_option(std::uint8_t command, std::uint8_t option) {
  // Each side answers a request only when it changes what was agreed, so no loop can start.
  switch (command) {
    // For an unsupported option the server offers, the answer is DONT. For a supported one, DO is
    // sent only if it was not sent already, so the reply to this side's own DO starts nothing new.
    case WILL:
      if (!supported_option(option)) {
        _send_raw(option_command(DONT, option));
      } else if (!_do_sent[option]) {
        _do_sent[option] = true;
        _send_raw(option_command(DO, option));
      }
      break;
    // Same rule for WILL. COM-PORT counts as accepted as soon as the server asks for it.
    case DO:
      if (!supported_option(option)) {
        _send_raw(option_command(WONT, option));
        break;
      }
      if (!_will_sent[option]) {
        _will_sent[option] = true;
        _send_raw(option_command(WILL, option));
      }
      if (option == OPTION_COM_PORT) _com_port_accepted = true;
      break;
    case DONT:
      // A DONT after COM-PORT was accepted does not mark it refused, so only a refusal before
      // acceptance fails _negotiate.
      if (option == OPTION_COM_PORT) _com_port_refused = !_com_port_accepted;
      _will_sent[option] = false;
      break;
    case WONT:
      // Clearing the record means a later WILL from the server is answered with DO again.
      _do_sent[option] = false;
      break;
    default:
      break;
  }
}

void Rfc2217SerialPort::on_subnegotiation(std::uint8_t option, ByteView payload) {
  // Server answers carry the command code plus SERVER_OFFSET. A first byte below the offset is not
  // an answer and is ignored.
  if (option != OPTION_COM_PORT || payload.empty() || payload[0] < SERVER_OFFSET) return;
  const unsigned command = payload[0] - SERVER_OFFSET;
  // _answers has 16 slots, so answer codes of 16 and above are dropped. PURGE_DATA (12) fits.
  if (command >= _answers.size()) return;  // notifications and commands this port does not use
  // Only the input purge is waited on; the answer to an output purge must not stand in for it.
  if (command == PURGE_DATA && (payload.size() < 2 || (payload[1] & PURGE_RECEIVED) == 0)) return;
  // _request waits for this count to change, not for a particular value. The value bytes are kept
  // so set_baudrate can check them.
  ++_answers[command];
  _last_answer[command] = Bytes(payload.begin() + 1, payload.end());
  // Everything before the server's answer to an input purge was sent before the purge.
  if (command == PURGE_DATA) _discarding = false;
}

void Rfc2217SerialPort::_send_com_port(std::uint8_t command, ByteView value) {
  // The payload is the command byte followed by its value bytes.
  Bytes payload{command};
  append(payload, value);
  _send_raw(subnegotiation(OPTION_COM_PORT, payload));
}

bool Rfc2217SerialPort::_request(std::uint8_t command, ByteView value, const char* what) {
  // Read before sending, so an answer that arrives during the send still moves the count.
  const unsigned before = _answers[command];
  _send_com_port(command, value);
  return _receive_until([&] { return _answers[command] != before; }, _locator().timeout,
                        fmt::format("Setting the {}", what));
}

void Rfc2217SerialPort::set_baudrate(std::uint32_t baud) {
  // Rate 0 asks the server for its rate instead of setting one.
  if (baud == 0) throw SerialPortError(fmt::format("Could not set baud rate 0 on port {}", _name));
  if (!_request(SET_BAUDRATE, big_endian_u32(baud), "baud rate")) {
    throw SerialPortError(fmt::format("Could not set baud rate {} on port {}: the server did not confirm it within {}",
                                      baud, _name, _seconds()));
  }
  // The server answers with the rate it set. An answer that is not four bytes long counts as 0,
  // which never equals a requested rate because 0 was refused above.
  const Bytes& answer = _last_answer[SET_BAUDRATE];
  const std::uint32_t got = answer.size() == 4 ? (std::uint32_t{answer[0]} << 24 | std::uint32_t{answer[1]} << 16 |
                                                  std::uint32_t{answer[2]} << 8 | std::uint32_t{answer[3]})
                                               : 0;
  if (got != baud) {
    throw SerialPortError(
        fmt::format("Could not set baud rate {} on port {}: the server answered with rate {}", baud, _name, got));
  }
  // Updated only once the exact rate is confirmed. After any throw, the previous rate stays.
  _baud = baud;
}

void Rfc2217SerialPort::_set_line(std::uint8_t value, const char* line_name) {
  // With ign_set_control, or after one unanswered change, the change is sent without waiting.
  if (_locator().ign_set_control || _control_unanswered) {
    _send_com_port(SET_CONTROL, ByteView(&value, 1));
    return;
  }
  // Some servers never answer line control (ser2net on a port without modem lines): the
  // first unanswered change is waited on once, and later ones are only sent.
  if (!_request(SET_CONTROL, ByteView(&value, 1), line_name)) {
    // Set before the warning, so the warning appears at most once per port.
    _control_unanswered = true;
    output::line(
        "WARNING: %s did not confirm the %s change within %s; DTR and RTS changes are sent without waiting from now "
        "on (add ?ign_set_control to the port to skip this wait).",
        _name, line_name, _seconds());
  }
}

void Rfc2217SerialPort::set_dtr(bool state) {
  _set_line(state ? CONTROL_DTR_ON : CONTROL_DTR_OFF, "DTR");
  // Recorded even when the server did not confirm, because _set_line only warns in that case.
  _dtr = state;
}

void Rfc2217SerialPort::set_rts(bool state) {
  _set_line(state ? CONTROL_RTS_ON : CONTROL_RTS_OFF, "RTS");
  _rts = state;
}

void Rfc2217SerialPort::reset_input_buffer() {
  // Drops the bytes already buffered on this side first.
  _clear_received();
  const std::uint8_t what = PURGE_RECEIVED;
  // Once a purge has gone unanswered, it is sent without waiting. Only what has arrived so far is
  // read in and dropped.
  if (!_purge_answered_before) {
    _send_com_port(PURGE_DATA, ByteView(&what, 1));
    _receive_available();
    _clear_received();
    return;
  }
  // Data up to the server's answer left the port before the purge: it is dropped on arrival.
  _discarding = true;
  // on_subnegotiation clears _discarding when the input-purge answer arrives.
  const bool answered = _request(PURGE_DATA, ByteView(&what, 1), "input purge");
  _discarding = false;
  // A timeout switches later purges to the path that does not wait, and this call still succeeds.
  if (!answered) _purge_answered_before = false;
  // Also drops anything delivered while waiting.
  _clear_received();
}

void Rfc2217SerialPort::reset_output_buffer() {
  // Sent without waiting. on_subnegotiation ignores the answer, because it counts only purges that
  // include PURGE_RECEIVED.
  const std::uint8_t what = PURGE_TO_SEND;
  _send_com_port(PURGE_DATA, ByteView(&what, 1));
}

}  // namespace tovask
