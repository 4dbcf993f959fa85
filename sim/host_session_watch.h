#pragma once
// Follows the host opening and closing its end of the pseudo-terminal through file
// notifications. Unlike the master's hang-up state, the notifications queue up, so a host
// that closes and reopens the port at once is still seen to have closed it.

#include <string>

namespace tovask::sim {

class HostSessionWatch {
 public:
  // Where the system offers no notifications, available() is false.
  explicit HostSessionWatch(const std::string& slave_path);
  ~HostSessionWatch();
  HostSessionWatch(const HostSessionWatch&) = delete;
  HostSessionWatch& operator=(const HostSessionWatch&) = delete;

  bool available() const { return _fd >= 0; }
  // Readable when notifications wait (for poll).
  int fd() const { return _fd; }

  // Takes the waiting notifications; true when the host's last open descriptor was closed
  // since the previous call (whether or not it has opened the port again since).
  bool update();
  bool host_present() const { return _open_count > 0; }

 private:
  int _fd = -1;
  int _open_count = 0;
};

}  // namespace tovask::sim
