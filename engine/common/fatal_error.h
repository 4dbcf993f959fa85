#pragma once
// The error every engine failure is, or derives from; it carries the message the user reads.

#include <stdexcept>
#include <string_view>

#include "engine/common/bytes.h"

namespace tovask {

class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;

  // message + " (result was %s)" with the status bytes in uppercase hex.
  static FatalError WithResult(std::string_view message, ByteView result);
};

}  // namespace tovask
