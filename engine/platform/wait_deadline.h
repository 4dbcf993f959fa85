#pragma once
// The end of a bounded wait: a time-out in seconds (none = without bound) turned into the
// milliseconds poll() should still wait, or the seconds a wait made of several reads (a whole
// frame, a command's answer) may still take.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <optional>

namespace tovask {

class WaitDeadline {
 public:
  explicit WaitDeadline(std::optional<double> seconds)
      : _bounded(seconds.has_value()), _end(now() + seconds.value_or(0.0)) {}

  // -1 to wait without bound, else the milliseconds left (0 once over).
  int poll_ms() const {
    if (!_bounded) return -1;
    const double left_ms = std::ceil((_end - now()) * 1000.0);
    return static_cast<int>(std::clamp(left_ms, 0.0, static_cast<double>(INT_MAX)));
  }
  bool passed() const { return _bounded && now() >= _end; }
  // The seconds left (0 once over); none when unbounded.
  std::optional<double> seconds_left() const {
    if (!_bounded) return std::nullopt;
    return std::max(_end - now(), 0.0);
  }

 private:
  static double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  bool _bounded;
  double _end;
};

}  // namespace tovask
