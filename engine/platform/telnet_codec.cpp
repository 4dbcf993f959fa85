#include "engine/platform/telnet_codec.h"

namespace tovask::telnet {

void TelnetDecoder::feed(ByteView chunk, TelnetReceiver& receiver) {
  std::size_t run_start = 0;  // start of the plain data run being collected in `chunk`
  const auto flush_run = [&](std::size_t end) {
    if (end > run_start) receiver.on_data(chunk.subspan(run_start, end - run_start));
  };
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    const std::uint8_t b = chunk[i];
    switch (_state) {
      case State::data:
        if (b == IAC) {
          flush_run(i);
          _state = State::command;
        }
        continue;
      case State::command:
        if (b == IAC) {
          // Escaped 0xFF: it is the first byte of the next data run.
          _state = State::data;
          run_start = i;
          continue;
        }
        if (b == WILL || b == WONT || b == DO || b == DONT) {
          _command = b;
          _state = State::option;
        } else if (b == SB) {
          _state = State::sb_option;
        } else {
          _state = State::data;  // NOP, GA and the like carry nothing for a serial port
        }
        break;
      case State::option:
        receiver.on_option(_command, b);
        _state = State::data;
        break;
      case State::sb_option:
        _sb_option = b;
        _sb_payload.clear();
        _state = State::sb_payload;
        break;
      case State::sb_payload:
        if (b == IAC) {
          _state = State::sb_command;
        } else if (_sb_payload.size() < MAX_SUBNEGOTIATION) {
          _sb_payload.push_back(b);
        }
        break;
      case State::sb_command:
        if (b == IAC) {
          if (_sb_payload.size() < MAX_SUBNEGOTIATION) _sb_payload.push_back(IAC);
          _state = State::sb_payload;
        } else {
          // SE ends it; any other command inside a subnegotiation ends it too.
          receiver.on_subnegotiation(_sb_option, _sb_payload);
          _sb_payload.clear();
          _state = State::data;
        }
        break;
    }
    run_start = i + 1;
  }
  if (_state == State::data) flush_run(chunk.size());
}

Bytes escape_data(ByteView data) {
  Bytes out;
  out.reserve(data.size() + data.size() / 64 + 1);
  for (const std::uint8_t b : data) {
    out.push_back(b);
    if (b == IAC) out.push_back(IAC);
  }
  return out;
}

Bytes option_command(std::uint8_t command, std::uint8_t option) { return {IAC, command, option}; }

Bytes subnegotiation(std::uint8_t option, ByteView payload) {
  Bytes out{IAC, SB, option};
  append(out, escape_data(payload));
  out.push_back(IAC);
  out.push_back(SE);
  return out;
}

}  // namespace tovask::telnet
