#pragma once
// Small helpers shared by the image tests.

#include <memory>
#include <string>

#include "engine/image/base_firmware_image.h"
#include "engine/common/fatal_error.h"

namespace tovask::test {

inline void add(BaseFirmwareImage& image, std::uint32_t addr, Bytes data) {
  image.segments.push_back(std::make_unique<ImageSegment>(addr, std::move(data)));
}

// n bytes counting up from `first`.
inline Bytes filled(std::size_t n, std::uint8_t first = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

// The message of the FatalError that `f` throws, or "" when it throws none.
template <class F>
std::string fatal_message(F&& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "";
}

}  // namespace tovask::test
