#pragma once
// SLIP framing (RFC 1055) as the host speaks it: the encoder, and a byte-level decoder that
// reports what each byte did. They are the host's only SLIP codec: the engine's reader, the
// simulated board's output and the tests' fake ports and board clients all use them. Like the
// packet layout beside it (loader_protocol.h), it belongs to no one end of the line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/loader_protocol.h"

namespace tovask {

// The engine's byte-string types (engine/common/bytes.h declares the same two), spelt out here
// so that the protocol stands on nothing of the engine.
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::uint8_t SLIP_END = LOADER_SLIP_END;
inline constexpr std::uint8_t SLIP_ESC = LOADER_SLIP_ESC;
inline constexpr std::uint8_t SLIP_ESC_END = LOADER_SLIP_ESC_END;
inline constexpr std::uint8_t SLIP_ESC_ESC = LOADER_SLIP_ESC_ESC;

// The complete frame, both delimiters included.
Bytes slip_encode(ByteView packet);

// Decodes a byte stream one byte at a time, reporting what each byte did. It decides
// nothing about errors: a caller that must be strict (the engine's reader) fails on a stray
// byte or a broken escape, one that listens in (the tests) skips them with `feed`.
class SlipDecoder {
 public:
  enum class Step {
    more,        // nothing complete yet
    packet,      // a frame ended: take it with take_packet()
    stray_byte,  // a byte outside any frame
    bad_escape,  // an escape byte followed by something other than DC or DD
  };

  Step push(std::uint8_t byte);

  // The packet completed by the last push that answered Step::packet.
  Bytes take_packet();
  // Whether a frame has been opened and not yet closed.
  bool in_frame() const { return partial_.has_value(); }
  // Bytes of the frame in progress, unescaped.
  std::size_t frame_size() const { return partial_ ? partial_->size() : 0; }
  // Back to waiting for an opening delimiter.
  void reset();

  // Lenient decoding for listeners that may join a stream anywhere: bytes outside frames
  // and frames with a broken escape are dropped, and an empty frame (C0 C0) is taken as a
  // closing delimiter followed by an opening one. Returns the packets these bytes complete.
  std::vector<Bytes> feed(ByteView bytes);

 private:
  std::optional<Bytes> partial_;
  Bytes done_;
  bool escape_pending_ = false;
  bool broken_ = false;  // for feed: the frame in progress had a broken escape
};

}  // namespace tovask
