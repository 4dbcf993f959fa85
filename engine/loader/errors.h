#pragma once
// The loader's error types: operations a chip's loader or its family lacks. Both are
// FatalErrors (engine/common/fatal_error.h), the error every engine failure derives from.

#include <string>
#include <string_view>

#include "engine/common/fatal_error.h"

namespace tovask {

class ESPLoader;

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
