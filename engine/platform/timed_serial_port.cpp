/*
 * Checks and stores the port's time-outs, and for the bounded read picks the shorter of the read
 * time-out and the caller's limit as the wait.
 */
#include "engine/platform/timed_serial_port.h"

#include <fmt/format.h>

#include <algorithm>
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

Bytes TimedSerialPort::read_some_within(std::size_t max, double limit) {
  // A negative limit counts as 0. For example, a read time-out of 2 s with a limit of 0.5 waits
  // 0.5 s, and with no read time-out the read waits the limit.
  const double bound = std::max(limit, 0.0);
  return _read_some(max, _read_timeout && *_read_timeout <= bound ? _read_timeout : Timeout(bound));
}

}  // namespace tovask
