#pragma once
// The Telnet byte stream (RFC 854/855) as an RFC 2217 port server speaks it: data bytes with
// 0xFF doubled, option commands (IAC WILL/WONT/DO/DONT option) and subnegotiations
// (IAC SB option ... IAC SE, where 0xFF in the payload is doubled as well).

#include <cstdint>

#include "engine/common/bytes.h"

namespace tovask::telnet {

inline constexpr std::uint8_t IAC = 255;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t SE = 240;

inline constexpr std::uint8_t OPTION_BINARY = 0;
inline constexpr std::uint8_t OPTION_SGA = 3;  // suppress go-ahead
inline constexpr std::uint8_t OPTION_COM_PORT = 44;

// What the decoder finds, in stream order.
class TelnetReceiver {
 public:
  virtual ~TelnetReceiver() = default;
  virtual void on_data(ByteView data) = 0;
  // WILL, WONT, DO or DONT with its option.
  virtual void on_option(std::uint8_t command, std::uint8_t option) = 0;
  virtual void on_subnegotiation(std::uint8_t option, ByteView payload) = 0;
};

// Cuts the incoming stream apart; sequences may be split across chunks anywhere.
class TelnetDecoder {
 public:
  // Longest subnegotiation kept; a longer one is cut there (servers send a few bytes).
  static constexpr std::size_t MAX_SUBNEGOTIATION = 256;

  void feed(ByteView chunk, TelnetReceiver& receiver);

 private:
  enum class State { data, command, option, sb_option, sb_payload, sb_command };
  State _state = State::data;
  std::uint8_t _command = 0;
  std::uint8_t _sb_option = 0;
  Bytes _sb_payload;
};

// Data as sent: every 0xFF doubled.
Bytes escape_data(ByteView data);
// IAC command option.
Bytes option_command(std::uint8_t command, std::uint8_t option);
// IAC SB option payload IAC SE, 0xFF in the payload doubled.
Bytes subnegotiation(std::uint8_t option, ByteView payload);

}  // namespace tovask::telnet
