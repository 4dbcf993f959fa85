#pragma once
// Elapsed wall-clock seconds for the timings the engine reports.

#include <chrono>

namespace tovask {

class Stopwatch {
 public:
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace tovask
