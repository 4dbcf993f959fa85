#pragma once
// A serial port that keeps its read and write time-outs itself, for its reads and writes to
// wait by (the device and network ports): setting one checks it and stores it.

#include "engine/platform/serial_port.h"

namespace tovask {

class TimedSerialPort : public SerialPort {
 public:
  Timeout read_timeout() const override { return _read_timeout; }
  // Both throw std::invalid_argument ("Invalid read time-out: -1") for a negative or NaN
  // number of seconds.
  void set_read_timeout(Timeout timeout) override;
  bool set_write_timeout(Timeout timeout) override;

 protected:
  Timeout _read_timeout;
  Timeout _write_timeout;
};

}  // namespace tovask
