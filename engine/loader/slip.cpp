#include "engine/loader/slip.h"

#include <fmt/printf.h>

#include "engine/loader/errors.h"
#include "engine/platform/serial_port.h"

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

void SlipReader::reset_frame() {
  partial_.reset();
  escape_pending_ = false;
  held_.clear();
  held_pos_ = 0;
}

void SlipReader::fail_with_drain(const std::string& message, ByteView chunk) {
  trace_("Read invalid data: %s", HexFormatter(chunk));
  // Consume whatever is waiting so the next read starts on fresh input, traced or not.
  Bytes remaining = port_.read(port_.in_waiting());
  trace_("Remaining data in serial buffer: %s", HexFormatter(remaining));
  reset_frame();
  throw FatalError(message);
}

Bytes SlipReader::read() {
  for (;;) {
    if (held_pos_ >= held_.size()) {
      const std::size_t waiting = port_.in_waiting();
      held_ = port_.read(waiting > 0 ? waiting : 1);
      held_pos_ = 0;
      if (held_.empty()) {
        const char* where = partial_ ? "content" : "header";
        trace_("Timed out waiting for packet %s", where);
        reset_frame();
        throw FatalError(fmt::sprintf("Timed out waiting for packet %s", where));
      }
      trace_("Read %d bytes: %s", held_.size(), HexFormatter(held_));
    }
    while (held_pos_ < held_.size()) {
      const std::uint8_t b = held_[held_pos_++];
      if (!partial_) {
        if (b == SLIP_END) {
          partial_.emplace();
          continue;
        }
        Bytes chunk = std::move(held_);
        fail_with_drain(fmt::sprintf("Invalid head of packet (0x%02X)", b), chunk);
      }
      if (escape_pending_) {
        escape_pending_ = false;
        if (b == SLIP_ESC_END) {
          partial_->push_back(SLIP_END);
        } else if (b == SLIP_ESC_ESC) {
          partial_->push_back(SLIP_ESC);
        } else {
          Bytes chunk = std::move(held_);
          fail_with_drain(fmt::sprintf("Invalid SLIP escape (0xdb, 0x%02X)", b), chunk);
        }
      } else if (b == SLIP_ESC) {
        escape_pending_ = true;
      } else if (b == SLIP_END) {
        Bytes packet = std::move(*partial_);
        partial_.reset();
        trace_("Received full packet: %s", HexFormatter(packet));
        return packet;
      } else {
        partial_->push_back(b);
      }
      if (partial_ && partial_->size() > MAX_FRAME_LENGTH) {
        Bytes chunk = std::move(held_);
        fail_with_drain(fmt::sprintf("Invalid packet: no end of frame after %d bytes", MAX_FRAME_LENGTH), chunk);
      }
    }
  }
}

}  // namespace tovask
