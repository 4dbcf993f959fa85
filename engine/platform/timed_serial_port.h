#pragma once
// A serial port that keeps its read and write time-outs itself, for its reads and writes to
// wait by (the device and network ports): setting one checks it and stores it, and the reads
// that take what has arrived wait by the read time-out or a shorter limit.

#include "engine/platform/serial_port.h"

namespace tovask {

class TimedSerialPort : public SerialPort {
 public:
  Timeout read_timeout() const override { return _read_timeout; }
  // Both throw std::invalid_argument ("Invalid read time-out: -1") for a negative or NaN
  // number of seconds.
  void set_read_timeout(Timeout timeout) override;
  bool set_write_timeout(Timeout timeout) override;

  Bytes read_some(std::size_t max) override { return _read_some(max, _read_timeout); }
  Bytes read_some_within(std::size_t max, double limit) override;

 protected:
  // What has arrived, at most `max` bytes, after waiting up to `wait` seconds (none: without
  // bound) for the first byte.
  virtual Bytes _read_some(std::size_t max, Timeout wait) = 0;

  Timeout _read_timeout;
  Timeout _write_timeout;
};

}  // namespace tovask
