#pragma once
// An output image built in memory: bytes are appended at the end, which is the position.
// The file is written only once the whole image has been built.

#include <cstddef>
#include <cstdint>

#include "engine/common/bytes.h"

namespace tovask {

class ImageWriter {
 public:
  std::size_t pos() const { return _data.size(); }
  void write(ByteView bytes) { append(_data, bytes); }
  void write_u8(std::uint8_t v) { _data.push_back(v); }
  void write_u32(std::uint32_t v) { put_u32le(_data, v); }
  void write_zeros(std::size_t n) { _data.insert(_data.end(), n, 0x00); }

  Bytes& data() { return _data; }
  const Bytes& data() const { return _data; }

 private:
  Bytes _data;
};

}  // namespace tovask
