#pragma once
// Hex renderers used by the trace output and by error messages.

#include <string>

#include "engine/common/bytes.h"

namespace tovask {

// Two hex digits per byte, no separators: 01 AB -> "01AB" (or "01ab").
std::string hexify(ByteView data, bool uppercase = true);

// A byte string as a printable literal: b'OHAI\x00', for messages about unexpected answers.
std::string repr_bytes(ByteView data);

// Holds bytes and renders them only when formatted, so that no hex text is built
// while tracing is off. Does not own the bytes: it lives only for one trace call.
class HexFormatter {
 public:
  explicit HexFormatter(ByteView data, bool auto_split = true) : data_(data), auto_split_(auto_split) {}

  // Longer than 16 bytes with auto_split: a multi-line dump, 16 bytes a line with an
  // ASCII column; otherwise lowercase hexify on the same line.
  std::string str() const;

 private:
  ByteView data_;
  bool auto_split_;
};

}  // namespace tovask
