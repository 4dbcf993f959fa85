/*
 * Bounds-checked reads over an in-memory image. Reads and slices are clamped to the data, and
 * read_exact turns a short read into a FatalError that names the file, the field and the offset.
 */
#include "engine/image/image_reader.h"

#include <algorithm>

#include <fmt/printf.h>

#include "engine/common/fatal_error.h"

namespace tovask {

Bytes ImageReader::read(std::size_t n) {
  // Guards _pos + n against overflow; a short result means the data ran out.
  ByteView part = slice(_pos, n > SIZE_MAX - _pos ? SIZE_MAX : _pos + n);
  skip(part.size());
  return Bytes(part.begin(), part.end());
}

Bytes ImageReader::read_exact(std::size_t n, std::string_view what) {
  const std::size_t at = _pos;
  Bytes got = read(n);
  if (got.size() != n) {
    throw FatalError(fmt::sprintf("%s ends inside %s at offset 0x%x (%d of %d bytes present)", _name, what, at,
                                  got.size(), n));
  }
  return got;
}

ByteView ImageReader::slice(std::size_t from, std::size_t to) const {
  from = std::min(from, _data.size());
  // A start past the end gives an empty view, as does an end before the start.
  to = std::clamp(to, from, _data.size());
  return _data.subspan(from, to - from);
}

}  // namespace tovask
