#pragma once
// The optional time-stamped protocol log of one connection object.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/printf.h>

#include "engine/common/hex.h"

namespace tovask {

class Tracer {
 public:
  explicit Tracer(bool enabled = false) : enabled_(enabled) {}

  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }

  // printf-style; HexFormatter arguments render only here, and only when enabled.
  template <typename... Args>
  void operator()(std::string_view format, const Args&... args) {
    if (!enabled_) return;
    emit(fmt::sprintf(format, render(args)...));
  }

 private:
  template <typename T>
  static decltype(auto) render(const T& value) {
    if constexpr (std::is_same_v<T, HexFormatter>) {
      return value.str();
    } else {
      return (value);
    }
  }

  // "TRACE +%.3f " with the seconds since this object's previous entry, then the message.
  void emit(const std::string& message);

  bool enabled_;
  std::optional<double> last_trace_;
};

}  // namespace tovask
