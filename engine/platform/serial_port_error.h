#pragma once

#include <stdexcept>
#include <string>

namespace tovask {

// A failure of the serial port itself (missing device, no permission, device gone).
// Deliberately not a FatalError: callers tell the two apart.
class SerialPortError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tovask
