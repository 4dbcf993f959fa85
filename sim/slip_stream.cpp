#include "sim/slip_stream.h"

namespace tovask::sim {

namespace {
constexpr std::uint8_t END = 0xC0;
constexpr std::uint8_t ESC = 0xDB;
constexpr std::uint8_t ESC_END = 0xDC;
constexpr std::uint8_t ESC_ESC = 0xDD;
}  // namespace

std::vector<Bytes> SlipDecoder::feed(ByteView bytes) {
  std::vector<Bytes> frames;
  for (std::uint8_t b : bytes) {
    if (b == END) {
      if (_in_frame && !_broken && !_escape && !_frame.empty()) frames.push_back(std::move(_frame));
      _frame.clear();
      _in_frame = true;
      _escape = false;
      _broken = false;
      continue;
    }
    if (!_in_frame || _broken) continue;
    if (_escape) {
      _escape = false;
      if (b == ESC_END) {
        b = END;
      } else if (b == ESC_ESC) {
        b = ESC;
      } else {
        _drop_frame();
        continue;
      }
    } else if (b == ESC) {
      _escape = true;
      continue;
    }
    if (_frame.size() >= _max_frame) {
      _drop_frame();
      continue;
    }
    _frame.push_back(b);
  }
  return frames;
}

void SlipDecoder::_drop_frame() {
  _broken = true;
  _escape = false;
  ++_dropped;
  Bytes().swap(_frame);
}

void SlipDecoder::reset() {
  _frame.clear();
  _in_frame = false;
  _escape = false;
  _broken = false;
}

Bytes slip_encode(ByteView packet) {
  Bytes out;
  out.reserve(packet.size() + packet.size() / 16 + 2);
  out.push_back(END);
  for (std::uint8_t b : packet) {
    if (b == END) {
      out.push_back(ESC);
      out.push_back(ESC_END);
    } else if (b == ESC) {
      out.push_back(ESC);
      out.push_back(ESC_ESC);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(END);
  return out;
}

}  // namespace tovask::sim
