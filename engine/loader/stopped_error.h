#pragma once
// The error that ends a job asked to stop (engine/common/stop_signal.h), and the checks the
// loader makes between blocks and around every wait.

#include <exception>

#include "engine/common/stop_signal.h"
#include "engine/loader/errors.h"

namespace tovask {

class StoppedError : public FatalError {
 public:
  StoppedError() : FatalError("Stopped at the user's request.") {}
};

inline void throw_if_stop_requested() {
  if (stop_requested()) throw StoppedError();
}

// Runs a step that waits on the port. A stop interrupts the port, so the step then fails
// as if it had timed out or the port had failed: that failure is reported as the stop.
template <typename Step>
decltype(auto) unless_stopped(Step&& step) {
  try {
    return step();
  } catch (const std::exception&) {
    throw_if_stop_requested();
    throw;
  }
}

}  // namespace tovask
