#include "engine/platform/timed_serial_port.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>
#include <string_view>

namespace tovask {
namespace {

void check_timeout(Timeout timeout, std::string_view which) {
  if (timeout && (std::isnan(*timeout) || *timeout < 0.0)) {
    throw std::invalid_argument(fmt::format("Invalid {} time-out: {}", which, *timeout));
  }
}

}  // namespace

void TimedSerialPort::set_read_timeout(Timeout timeout) {
  check_timeout(timeout, "read");
  _read_timeout = timeout;
}

bool TimedSerialPort::set_write_timeout(Timeout timeout) {
  check_timeout(timeout, "write");
  _write_timeout = timeout;
  return true;
}

}  // namespace tovask
