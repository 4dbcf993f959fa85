#pragma once
// The engine's error types. Every engine failure is one of these (or a platform
// error of the serial port, or a file error); each carries the message the user reads.

#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/common/bytes.h"

namespace tovask {

class ESPLoader;

class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;

  // message + " (result was %s)" with the status bytes in uppercase hex.
  static FatalError WithResult(std::string_view message, ByteView result);
};

// An operation the connected ROM loader lacks: "%s ROM does not support function %s."
class NotImplementedInROMError : public FatalError {
 public:
  NotImplementedInROMError(const ESPLoader& loader, std::string_view function);
  explicit NotImplementedInROMError(const std::string& message) : FatalError(message) {}
};

// An operation this chip family lacks altogether: "Function %s is not supported for %s."
class NotSupportedError : public FatalError {
 public:
  NotSupportedError(const ESPLoader& loader, std::string_view function);
};

}  // namespace tovask
