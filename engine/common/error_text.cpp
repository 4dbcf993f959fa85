#include "engine/common/error_text.h"

#include <string.h>

namespace tovask {
namespace {

// strerror_r comes in two shapes; overloads pick whichever this C library declares.
[[maybe_unused]] std::string text_from(int result, const char* buffer, int err) {
  return result == 0 ? std::string(buffer) : "Unknown error " + std::to_string(err);
}
[[maybe_unused]] std::string text_from(const char* result, const char*, int) { return result; }

}  // namespace

std::string error_text(int err) {
  char buffer[256] = {};
  return text_from(::strerror_r(err, buffer, sizeof buffer), buffer, err);
}

}  // namespace tovask
