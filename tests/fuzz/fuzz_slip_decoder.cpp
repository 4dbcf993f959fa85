// The host's SLIP decoder and the engine's frame reader on arbitrary line bytes.
//
// Checked besides memory safety: every packet the decoder completes encodes back to a frame
// that decodes to the same packet; the lenient listener never yields an empty packet; the
// frame reader never returns a packet longer than its limit and ends
// each read with a packet or an error, never by hanging.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "engine/loader/errors.h"
#include "engine/loader/slip.h"
#include "protocol/slip_codec.h"
#include "engine/loader/tracer.h"
#include "fuzz/null_output.h"
#include "support/fake_port.h"

namespace {

using tovask::Bytes;
using tovask::ByteView;
using tovask::SlipDecoder;

void check(bool ok) {
  if (!ok) std::abort();
}

void round_trip(const Bytes& packet) {
  SlipDecoder again;
  const Bytes frame = tovask::slip_encode(packet);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const auto step = again.push(frame[i]);
    if (i + 1 < frame.size()) {
      check(step == SlipDecoder::Step::more);
    } else {
      check(step == SlipDecoder::Step::packet);
      check(again.take_packet() == packet);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  tovask::fuzz::silence_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);

  // The strict decoder, restarting after each fault as the engine's reader does.
  SlipDecoder strict;
  for (auto b : input) {
    switch (strict.push(b)) {
      case SlipDecoder::Step::packet:
        round_trip(strict.take_packet());
        break;
      case SlipDecoder::Step::stray_byte:
      case SlipDecoder::Step::bad_escape:
        strict.reset();
        break;
      case SlipDecoder::Step::more:
        break;
    }
  }

  SlipDecoder lenient;
  const auto packets = lenient.feed(input);
  for (const auto& p : packets) {
    check(!p.empty());
    round_trip(p);
  }

  // The engine's reader on the same bytes, cut into chunks at points the input chooses:
  // the first byte gives the chunk length.
  auto port = std::make_shared<tovask::testing::FakePort>();
  const std::size_t chunk = size == 0 ? 1 : std::size_t{data[0]} % 64 + 1;
  for (std::size_t at = 0; at < size; at += chunk) port->feed(input.subspan(at, std::min(chunk, size - at)));
  tovask::Tracer trace(size > 0 && (data[0] & 0x80) != 0);
  tovask::SlipReader reader(*port, trace);
  // Each read consumes at least one byte or ends on the time-out of an empty port.
  for (std::size_t reads = 0; reads <= size; ++reads) {
    try {
      const Bytes packet = reader.read();
      check(packet.size() <= tovask::MAX_FRAME_LENGTH);
    } catch (const tovask::FatalError& e) {
      if (port->in_waiting() == 0 && std::string_view(e.what()).starts_with("Timed out")) return 0;
    }
  }
  std::abort();  // more reads than bytes: the reader returned without consuming anything
}
