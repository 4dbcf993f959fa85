#pragma once
// One TCP connection to a port server, with every wait bounded by a deadline and cut short
// by a wake-up descriptor (an eventfd that becomes readable for good when the port using the
// connection is interrupted). Errors are SerialPortErrors whose text starts with what the
// caller was doing to the port named `port_name`.

#include <cstddef>
#include <string>

#include "engine/common/bytes.h"
#include "engine/common/unique_fd.h"
#include "engine/platform/wait_deadline.h"

namespace tovask {

class TcpConnection {
 public:
  enum class Wait { ready, timed_out, interrupted };

  // Connects to host:port (a name or a numeric address; the port in decimal) within
  // `timeout_s` seconds. Throws SerialPortError "Could not open port NAME: ..." naming the
  // server and the reason (refused, no answer in time, unknown host, interrupted).
  TcpConnection(const std::string& port_name, const std::string& host, const std::string& port, double timeout_s,
                int wake_fd);

  // Sends all of `data` before the deadline. Returns false when the deadline passed or the
  // wake-up descriptor fired first (`why_not` says which); throws SerialPortError
  // when the connection is broken.
  bool send_all(ByteView data, const WaitDeadline& deadline, Wait& why_not);

  // Waits until data can be read, the deadline passes or the wake-up descriptor fires.
  Wait wait_readable(const WaitDeadline& deadline);

  // Whatever has arrived, up to `max` bytes, without waiting; empty when nothing has. Throws
  // SerialPortError when the server closed the connection or it broke.
  Bytes receive_available(std::size_t max);

  void close() { _fd.close(); }
  bool is_open() const { return static_cast<bool>(_fd); }

 private:
  [[noreturn]] void _fail(const char* action, int err) const;

  std::string _port_name;
  int _wake_fd;
  UniqueFd _fd;
};

}  // namespace tovask
