/*
 * Builds a FatalError from a message plus the result bytes, hexified with its default uppercase
 * digits.
 */
#include "engine/common/fatal_error.h"

#include <fmt/printf.h>

#include "engine/common/hex.h"

namespace tovask {

FatalError FatalError::WithResult(std::string_view message, ByteView result) {
  return FatalError(fmt::sprintf("%s (result was %s)", message, hexify(result)));
}

}  // namespace tovask
