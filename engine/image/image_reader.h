#pragma once
// An image or ELF file held in memory, read from a position like an open file. Every read is
// bounded by what the file holds, so a length field can never make us allocate more than that.

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/common/bytes.h"

namespace tovask {

class ImageReader {
 public:
  // `name` is used in error messages only.
  ImageReader(ByteView data, std::string name) : _data(data), _name(std::move(name)) {}

  std::size_t pos() const { return _pos; }
  std::size_t size() const { return _data.size(); }
  const std::string& name() const { return _name; }
  // Positions past the end are allowed; reads there return nothing.
  void seek(std::size_t pos) { _pos = pos; }
  void skip(std::size_t n) { _pos = n > SIZE_MAX - _pos ? SIZE_MAX : _pos + n; }

  // Up to n bytes: fewer when the file ends first.
  Bytes read(std::size_t n);
  // Exactly n bytes, or a FatalError saying the file ends inside `what`.
  Bytes read_exact(std::size_t n, std::string_view what);

  // Bytes [from, to) of the file, clipped to its end.
  ByteView slice(std::size_t from, std::size_t to) const;

 private:
  ByteView _data;
  std::string _name;
  std::size_t _pos = 0;
};

}  // namespace tovask
