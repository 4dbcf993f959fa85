/*
 * Wraps one zlib stream so compressed data can arrive in pieces. feed inflates each piece through
 * a 16 KiB buffer and hands every filled part to the callback until the stream ends.
 */
#include "sim/inflater.h"

#include <array>
#include <stdexcept>

namespace tovask::sim {

Inflater::Inflater() {
  if (inflateInit(&_stream) != Z_OK) throw std::runtime_error("zlib inflate could not start");
}

Inflater::~Inflater() { inflateEnd(&_stream); }

bool Inflater::feed(ByteView piece, const std::function<bool(ByteView)>& out) {
  // Once the stream has ended, later pieces are dropped and still reported as success.
  if (_finished) return true;
  std::array<std::uint8_t, 16384> buffer{};
  _stream.next_in = const_cast<Bytef*>(piece.data());
  _stream.avail_in = static_cast<uInt>(piece.size());
  for (;;) {
    _stream.next_out = buffer.data();
    _stream.avail_out = static_cast<uInt>(buffer.size());
    int rc = inflate(&_stream, Z_NO_FLUSH);
    std::size_t produced = buffer.size() - _stream.avail_out;
    // Z_BUF_ERROR only means no progress for now, not corruption, so it passes here. The loop
    // stops on it once nothing was produced.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
    if (produced > 0 && !out(ByteView(buffer).first(produced))) return false;
    if (rc == Z_STREAM_END) {
      _finished = true;
      return true;
    }
    // No progress possible: all input used and the output buffer not filled.
    if (_stream.avail_in == 0 && _stream.avail_out != 0) return true;
    if (rc == Z_BUF_ERROR && produced == 0) return true;
  }
}

}  // namespace tovask::sim
