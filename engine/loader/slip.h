#pragma once
// SLIP framing of the loader link: every packet travels as C0 <escaped bytes> C0.

#include <cstddef>
#include <optional>

#include "engine/common/bytes.h"
#include "engine/loader/tracer.h"

namespace tovask {

class SerialPort;

inline constexpr std::uint8_t SLIP_END = 0xC0;
inline constexpr std::uint8_t SLIP_ESC = 0xDB;
inline constexpr std::uint8_t SLIP_ESC_END = 0xDC;
inline constexpr std::uint8_t SLIP_ESC_ESC = 0xDD;

// The complete frame, both delimiters included.
Bytes slip_encode(ByteView packet);

// No packet of the protocol comes near this; a longer "frame" is a device babbling.
inline constexpr std::size_t MAX_FRAME_LENGTH = 0x10000 + 64;

// Cuts the incoming byte stream back into packets. Bytes that arrived after a frame's end
// are held over for the next read, so one port read can serve several frames.
class SlipReader {
 public:
  SlipReader(SerialPort& port, Tracer& trace) : port_(port), trace_(trace) {}

  // Next complete packet (possibly empty). Raises FatalError on time-out or bad framing;
  // after an error the reader starts afresh looking for an opening delimiter.
  Bytes read();

 private:
  [[noreturn]] void fail_with_drain(const std::string& message, ByteView chunk);
  void reset_frame();

  SerialPort& port_;
  Tracer& trace_;
  std::optional<Bytes> partial_;
  bool escape_pending_ = false;
  Bytes held_;
  std::size_t held_pos_ = 0;
};

}  // namespace tovask
