#pragma once
// The flasher stub was uploaded and started but did not come up: no greeting in time,
// something other than the greeting, or no answer to its first command. The ROM loader that
// started it comes back with a reset of the chip.

#include <string>
#include <utility>

#include "engine/loader/errors.h"

namespace tovask {

class StubStartError : public FatalError {
 public:
  // `message` is the error as the run reports it; `failure` says in a few words what went
  // wrong, for a warning line: "no greeting (Timed out waiting for packet header)".
  StubStartError(const std::string& message, std::string failure)
      : FatalError(message), failure_(std::move(failure)) {}

  const std::string& failure() const { return failure_; }

 private:
  std::string failure_;
};

}  // namespace tovask
