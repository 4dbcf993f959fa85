#include "engine/cli/interrupt_watcher.h"

#include <pthread.h>
#include <unistd.h>

#include "engine/platform/raw_console.h"

namespace tovask {

InterruptWatcher::InterruptWatcher(std::vector<StopSignal*> stages) : _stages(std::move(stages)) {
  sigemptyset(&_signals);
  sigaddset(&_signals, SIGINT);
  sigaddset(&_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &_signals, &_previous_mask);
  _thread = std::thread([this] { watch(); });
}

InterruptWatcher::~InterruptWatcher() {
  _done.store(true);
  // Wakes the watcher's sigwait; it sees _done and leaves without stopping anything.
  pthread_kill(_thread.native_handle(), SIGTERM);
  _thread.join();
  pthread_sigmask(SIG_SETMASK, &_previous_mask, nullptr);
}

void InterruptWatcher::watch() {
  for (;;) {
    int signal_number = 0;
    if (sigwait(&_signals, &signal_number) != 0) continue;
    if (_done.load()) return;
    int none = 0;
    _received.compare_exchange_strong(none, signal_number);
    if (_used == _stages.size()) {
      // Asked once more than there are stages: leave now, with the user's terminal as it was.
      restore_raw_console();
      _exit(128 + signal_number);
    }
    _stages[_used++]->request_stop();
  }
}

}  // namespace tovask
