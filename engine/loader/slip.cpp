#include "engine/loader/slip.h"

#include <fmt/printf.h>

#include "engine/loader/errors.h"
#include "engine/platform/serial_port.h"

namespace tovask {

namespace {
// What one read may take: a burst of a few milliseconds at the fastest line rates.
constexpr std::size_t READ_CHUNK = 4096;
}  // namespace

void SlipReader::reset_frame() {
  decoder_.reset();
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

Bytes SlipReader::read() { return read(WaitDeadline(port_.read_timeout())); }

Bytes SlipReader::read(const WaitDeadline& deadline) {
  for (;;) {
    if (held_pos_ >= held_.size()) {
      // Once the deadline has passed, this takes only what has already arrived.
      const std::optional<double> left = deadline.seconds_left();
      held_ = left ? port_.read_some_within(READ_CHUNK, *left) : port_.read_some(READ_CHUNK);
      held_pos_ = 0;
      if (held_.empty()) {
        const char* where = decoder_.in_frame() ? "content" : "header";
        trace_("Timed out waiting for packet %s", where);
        reset_frame();
        throw FatalError(fmt::sprintf("Timed out waiting for packet %s", where));
      }
      trace_("Read %d bytes: %s", held_.size(), HexFormatter(held_));
    }
    while (held_pos_ < held_.size()) {
      const std::uint8_t b = held_[held_pos_++];
      switch (decoder_.push(b)) {
        case SlipDecoder::Step::packet: {
          Bytes packet = decoder_.take_packet();
          trace_("Received full packet: %s", HexFormatter(packet));
          return packet;
        }
        case SlipDecoder::Step::stray_byte: {
          Bytes chunk = std::move(held_);
          fail_with_drain(fmt::sprintf("Invalid head of packet (0x%02X)", b), chunk);
        }
        case SlipDecoder::Step::bad_escape: {
          Bytes chunk = std::move(held_);
          fail_with_drain(fmt::sprintf("Invalid SLIP escape (0xdb, 0x%02X)", b), chunk);
        }
        case SlipDecoder::Step::more:
          break;
      }
      if (decoder_.frame_size() > MAX_FRAME_LENGTH) {
        Bytes chunk = std::move(held_);
        fail_with_drain(fmt::sprintf("Invalid packet: no end of frame after %d bytes", MAX_FRAME_LENGTH), chunk);
      }
    }
  }
}

}  // namespace tovask
