/*
 * Decodes SLIP bytes one at a time into frames: push() updates the in-frame, escape and broken
 * flags and moves a finished frame into _done, which feed() collects for a whole buffer and
 * take_frame() hands over.
 */
#include "sim/slip_stream.h"

#include "protocol/loader_protocol.h"

namespace tovask::sim {

namespace {
constexpr std::uint8_t END = LOADER_SLIP_END;
constexpr std::uint8_t ESC = LOADER_SLIP_ESC;
constexpr std::uint8_t ESC_END = LOADER_SLIP_ESC_END;
constexpr std::uint8_t ESC_ESC = LOADER_SLIP_ESC_ESC;
}  // namespace

std::vector<Bytes> SlipDecoder::feed(ByteView bytes) {
  std::vector<Bytes> frames;
  for (std::uint8_t b : bytes)
    if (push(b)) frames.push_back(take_frame());
  return frames;
}

bool SlipDecoder::push(std::uint8_t b) {
  if (b == END) {
    // An END completes a frame only when one was open, intact, not mid-escape and nonempty; either
    // way it opens the next frame, so C0 C0 yields nothing.
    const bool complete = _in_frame && !_broken && !_escape && !_frame.empty();
    if (complete) _done = std::move(_frame);
    _frame.clear();
    _in_frame = true;
    _escape = false;
    _broken = false;
    return complete;
  }
  // Bytes before the first END, or after a frame broke, are ignored until the next END.
  if (!_in_frame || _broken) return false;
  if (_escape) {
    _escape = false;
    if (b == ESC_END) {
      b = END;
    } else if (b == ESC_ESC) {
      b = ESC;
    } else {
      _drop_frame();
      return false;
    }
  } else if (b == ESC) {
    _escape = true;
    return false;
  }
  // The limit counts decoded bytes, checked after unescaping.
  if (_frame.size() >= _max_frame) {
    _drop_frame();
    return false;
  }
  _frame.push_back(b);
  return false;
}

void SlipDecoder::_drop_frame() {
  _broken = true;
  _escape = false;
  ++_dropped;
  // Swapping with an empty buffer releases its storage, not just its contents.
  Bytes().swap(_frame);
}

void SlipDecoder::reset() {
  _frame.clear();
  _in_frame = false;
  _escape = false;
  _broken = false;
}

}  // namespace tovask::sim
