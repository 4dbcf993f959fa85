#pragma once
// The serial port as the loader sees it. One implementation per port kind
// (POSIX terminal devices today; tests use an in-memory fake). Nothing above this
// layer touches termios.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/bytes.h"
#include "engine/platform/serial_port_error.h"

namespace tovask {

// Seconds; std::nullopt means "wait without bound".
using Timeout = std::optional<double>;

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  virtual const std::string& name() const = 0;

  // Throws SerialPortError when the driver refuses the rate.
  virtual void set_baudrate(std::uint32_t baud) = 0;
  virtual std::uint32_t baudrate() const = 0;

  // false for port kinds whose far end keeps its own rate (a raw network socket): asking the
  // chip for another rate would only lose it.
  virtual bool carries_baud_changes() const { return true; }

  virtual Timeout read_timeout() const = 0;
  virtual void set_read_timeout(Timeout timeout) = 0;
  // Returns false when this port kind has no write time-out (then writes are unbounded).
  virtual bool set_write_timeout(Timeout timeout) = 0;

  virtual std::size_t in_waiting() = 0;
  // Up to n bytes; fewer when the read time-out runs out first.
  virtual Bytes read(std::size_t n) = 0;
  // Waits up to the read time-out for the first byte, then returns everything that has
  // arrived, at most max bytes (max > 0); empty at a time-out. For readers that take input as
  // it comes: one wake-up per burst instead of a query and two reads.
  virtual Bytes read_some(std::size_t max) {
    const std::size_t waiting = in_waiting();
    return read(waiting == 0 ? 1 : waiting < max ? waiting : max);
  }
  // As read_some, but waiting at most `limit` seconds when the read time-out is longer (or
  // unbounded): for a caller that bounds a whole exchange of several reads by one deadline.
  // The port's read time-out stays as it was.
  virtual Bytes read_some_within(std::size_t max, double limit) {
    const Timeout standing = read_timeout();
    if (standing && *standing <= limit) return read_some(max);
    set_read_timeout(limit);
    try {
      Bytes got = read_some(max);
      set_read_timeout(standing);
      return got;
    } catch (...) {
      set_read_timeout(standing);
      throw;
    }
  }
  virtual void write(ByteView data) = 0;

  virtual void reset_input_buffer() = 0;
  virtual void reset_output_buffer() = 0;

  // true = asserted. On port kinds without modem lines these only record the state.
  virtual void set_dtr(bool state) = 0;
  virtual void set_rts(bool state) = 0;
  virtual bool dtr() const = 0;

  virtual void close() = 0;
  virtual bool is_open() const = 0;

  // For abandoning a job, from any thread: the read or write waiting on the port now, and
  // every later one, returns at once. Reads give what has already arrived, as at a time-out;
  // writes that cannot proceed throw SerialPortError. The port stays open until close().
  // Port kinds whose reads and writes never wait need not override it.
  virtual void interrupt() {}
};

// Opens a port by device name (the seam for URL-style locators of other port kinds).
// Throws SerialPortError naming the port and the system's reason.
std::shared_ptr<SerialPort> open_serial_port(const std::string& name);

struct SerialPortInfo {
  std::string device;       // e.g. /dev/ttyUSB0
  std::string description;  // product text where known, else "n/a"
  std::string hwid;         // e.g. "USB VID:PID=10C4:EA60 SER=0001", else "n/a"
};

std::vector<SerialPortInfo> list_serial_ports();

}  // namespace tovask
