#pragma once
// The wake-up next to a port: an eventfd that every wait of the port polls beside its own
// descriptor, and that signal() makes readable for good. signal() may be called from any
// thread and from a signal handler (it only writes the counter); closing is the owner's job,
// done once nothing can signal any more.

#include <string_view>

#include "engine/common/unique_fd.h"

namespace tovask {

class WakeEvent {
 public:
  // No descriptor: never signalled, and signal() does nothing.
  WakeEvent() = default;
  // Creates the eventfd for the port named `port_name`; throws SerialPortError
  // "Could not open port NAME: REASON" when the system will not give one.
  explicit WakeEvent(std::string_view port_name);

  WakeEvent(WakeEvent&&) noexcept = default;
  WakeEvent& operator=(WakeEvent&&) noexcept = default;
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // Makes fd() readable from now on; harmless once closed.
  void signal() const noexcept;
  // Whether signal() has been called, without waiting; false once closed.
  bool signalled() const noexcept;

  // For poll sets: readable once signalled; -1 once closed.
  int fd() const noexcept { return _fd.get(); }

  void close() noexcept { _fd.close(); }

 private:
  UniqueFd _fd;
};

}  // namespace tovask
