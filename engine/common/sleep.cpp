/*
 * Routes every engine sleep through a swappable function pointer, by default one that waits on the
 * thread's current stop signal when there is one and plainly sleeps otherwise.
 */
#include "engine/common/sleep.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/common/stop_signal.h"

namespace tovask {
namespace {

void real_sleep(double seconds) {
  if (const StopSignal* signal = StopSignal::current()) {
    signal->wait_for(seconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::atomic<SleepFunction> g_sleep{&real_sleep};

}  // namespace

void sleep_seconds(double seconds) { g_sleep.load()(seconds); }

SleepFunction set_sleep_function(SleepFunction fn) { return g_sleep.exchange(fn ? fn : &real_sleep); }

}  // namespace tovask
