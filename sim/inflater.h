#pragma once
// Incremental zlib inflation: pieces of one stream in, flash bytes out.

#include <functional>

#include <zlib.h>

#include "engine/common/bytes.h"

namespace tovask::sim {

class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates the piece, handing each run of output to `out`; false when the stream is
  // corrupt or `out` refuses the output. Bytes after the end of the stream are ignored.
  bool feed(ByteView piece, const std::function<bool(ByteView)>& out);
  bool finished() const { return _finished; }

 private:
  z_stream _stream{};
  bool _finished = false;
};

}  // namespace tovask::sim
