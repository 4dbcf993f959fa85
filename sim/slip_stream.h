#pragma once
// SLIP framing as the chip sees it: a push decoder for the bytes the host sends, with the
// chip's own rules for garbage. Frames the board sends back use the host's encoder.

#include <cstddef>
#include <vector>

#include "engine/common/bytes.h"
#include "protocol/slip_codec.h"

namespace tovask::sim {

// Enough for the largest request: an 8-byte header and 65,535 data bytes.
inline constexpr std::size_t MAX_FRAME_BYTES = 8 + 0xFFFF;

// Cuts a byte stream into frames. Every 0xC0 ends the frame in progress and starts the
// next one; bytes before the first 0xC0, empty frames, frames with a broken escape and
// frames longer than the limit are dropped, so garbage can never stall the decoder.
class SlipDecoder {
 public:
  explicit SlipDecoder(std::size_t max_frame = MAX_FRAME_BYTES) : _max_frame(max_frame) {}

  // The complete frames that these bytes finish, in order.
  std::vector<Bytes> feed(ByteView bytes);

  // One byte at a time: true when it completes a frame, which take_frame() then hands over.
  bool push(std::uint8_t b);
  Bytes take_frame() { return std::move(_done); }
  // What the frame in progress has decoded so far (empty outside a frame or in a broken one).
  ByteView partial() const { return _broken ? ByteView{} : ByteView{_frame}; }
  // Inside a frame that can still complete (after an END, no broken escape or overlength).
  bool collecting() const { return _in_frame && !_broken; }

  // Frames thrown away for a broken escape or their length since construction.
  std::size_t dropped_frames() const { return _dropped; }

  // Forgets any frame in progress (the chip was reset).
  void reset();

 private:
  void _drop_frame();

  std::size_t _max_frame;
  Bytes _frame;
  Bytes _done;
  bool _in_frame = false;
  bool _escape = false;
  bool _broken = false;
  std::size_t _dropped = 0;
};

}  // namespace tovask::sim
