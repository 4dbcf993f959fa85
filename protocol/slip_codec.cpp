/*
 * Turns packets into SLIP frames, and turns a byte stream back into packets. push is the strict
 * decoder: partial_ holds the open frame, escape_pending_ holds a half-read escape, and a closing
 * END moves the packet into done_ for take_packet. feed runs push over a buffer, records a bad
 * escape in broken_, and drops such frames and empty ones.
 */
#include "protocol/slip_codec.h"

namespace tovask {

Bytes slip_encode(ByteView packet) {
  Bytes frame;
  frame.reserve(packet.size() + packet.size() / 16 + 2);
  frame.push_back(SLIP_END);
  for (auto b : packet) {
    if (b == SLIP_ESC) {
      frame.push_back(SLIP_ESC);
      frame.push_back(SLIP_ESC_ESC);
    } else if (b == SLIP_END) {
      frame.push_back(SLIP_ESC);
      frame.push_back(SLIP_ESC_END);
    } else {
      frame.push_back(b);
    }
  }
  frame.push_back(SLIP_END);
  return frame;
}

SlipDecoder::Step SlipDecoder::push(std::uint8_t byte) {
  // Outside a frame only END counts, and it opens the frame without adding a byte.
  if (!partial_) {
    if (byte != SLIP_END) return Step::stray_byte;
    partial_.emplace();
    return Step::more;
  }
  if (escape_pending_) {
    escape_pending_ = false;
    if (byte == SLIP_ESC_END) {
      partial_->push_back(SLIP_END);
    } else if (byte == SLIP_ESC_ESC) {
      partial_->push_back(SLIP_ESC);
    } else {
      // The bad byte is dropped and the frame stays open; only feed's broken_ flag remembers the
      // damage.
      return Step::bad_escape;
    }
  } else if (byte == SLIP_ESC) {
    escape_pending_ = true;
  } else if (byte == SLIP_END) {
    done_ = std::move(*partial_);
    partial_.reset();
    return Step::packet;
  } else {
    partial_->push_back(byte);
  }
  return Step::more;
}

Bytes SlipDecoder::take_packet() { return std::move(done_); }

void SlipDecoder::reset() {
  partial_.reset();
  escape_pending_ = false;
  broken_ = false;
}

std::vector<Bytes> SlipDecoder::feed(ByteView bytes) {
  std::vector<Bytes> packets;
  for (auto b : bytes) {
    switch (push(b)) {
      case Step::packet: {
        Bytes packet = take_packet();
        const bool keep = !broken_ && !packet.empty();
        broken_ = false;
        if (keep) {
          packets.push_back(std::move(packet));
        } else {
          partial_.emplace();  // this delimiter opens the next frame
        }
        break;
      }
      case Step::bad_escape:
        broken_ = true;
        break;
      case Step::stray_byte:
      case Step::more:
        break;
    }
  }
  return packets;
}

}  // namespace tovask
