#pragma once
// Ctrl-C and termination requests on the command line: while a watcher lives, SIGINT and
// SIGTERM stop the job through its StopSignal (the write ends its progress line, says what the
// flash now holds and releases the port) instead of killing the process mid-write. A second
// signal ends the process at once (a terminal a RawConsole holds in raw mode is put back first).
// A run with stages (station mode: first stop watching, then stop the jobs) gives one stop
// signal per signal received; the one after the last ends the process.

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "engine/common/stop_signal.h"

namespace tovask {

class InterruptWatcher {
 public:
  // Blocks SIGINT and SIGTERM on the calling thread (and threads it starts later) and hands
  // them to a watcher thread that requests `stop`.
  explicit InterruptWatcher(StopSignal& stop) : InterruptWatcher(std::vector<StopSignal*>{&stop}) {}
  explicit InterruptWatcher(std::vector<StopSignal*> stages);
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  // The first signal received, or 0.
  int signal_received() const { return _received.load(); }

 private:
  void watch();

  std::vector<StopSignal*> _stages;
  std::size_t _used = 0;  // watcher thread only
  sigset_t _signals{};
  sigset_t _previous_mask{};
  std::atomic<bool> _done{false};
  std::atomic<int> _received{0};
  std::thread _thread;
};

}  // namespace tovask
