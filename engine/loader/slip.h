#pragma once
// The loader link's frame reader: SLIP frames cut out of the serial port's byte stream.

#include <cstddef>
#include <string>

#include "engine/common/bytes.h"
#include "protocol/slip_codec.h"
#include "engine/loader/tracer.h"
#include "engine/platform/wait_deadline.h"

namespace tovask {

class SerialPort;

// No packet of the protocol comes near this; a longer "frame" is a device babbling.
inline constexpr std::size_t MAX_FRAME_LENGTH = 0x10000 + 64;

// Cuts the incoming byte stream back into packets. Bytes that arrived after a frame's end
// are held over for the next read, so one port read can serve several frames.
class SlipReader {
 public:
  SlipReader(SerialPort& port, Tracer& trace) : port_(port), trace_(trace) {}

  // Next complete packet (possibly empty). Raises FatalError on time-out or bad framing;
  // after an error the reader starts afresh looking for an opening delimiter. The port's read
  // time-out bounds the wait for the whole frame, not each byte of it: a device that trickles
  // bytes cannot keep the reader waiting longer.
  Bytes read();
  // The same, with the wait for the whole frame bounded by `deadline` instead (a command
  // bounds all the frames of its answer by one).
  Bytes read(const WaitDeadline& deadline);

 private:
  [[noreturn]] void fail_with_drain(const std::string& message, ByteView chunk);
  void reset_frame();

  SerialPort& port_;
  Tracer& trace_;
  SlipDecoder decoder_;
  Bytes held_;
  std::size_t held_pos_ = 0;
};

}  // namespace tovask
