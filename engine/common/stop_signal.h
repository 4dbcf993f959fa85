#pragma once
// Stopping a running job from another thread.
//
// The front end owns a StopSignal per job and makes it current on the thread that runs the
// job (StopSignal::Scope). From any thread, request_stop() then
//   - wakes the job's sleeps (engine/common/sleep.h),
//   - interrupts the serial port the job opened, which registered itself with on_stop(),
// and the job's loops, which check between blocks and after every wait, end it with one
// error. A stop is final: a signal that has been stopped stays stopped.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tovask {

class StopSignal {
  struct State;

 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Safe from any thread, any number of times.
  void request_stop();
  bool stop_requested() const noexcept;

  // Waits up to `seconds`, less when a stop is requested meanwhile. True when stopped.
  bool wait_for(double seconds) const;

  // Keeps a wake-up action registered while it lives. Dropping it waits for a running call
  // of the action to return, so the action's target may be destroyed right after.
  class Registration {
   public:
    Registration() = default;
    ~Registration() { reset(); }
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    void reset() noexcept;

   private:
    friend class StopSignal;
    Registration(std::shared_ptr<State> state, std::uint64_t id) : _state(std::move(state)), _id(id) {}
    std::shared_ptr<State> _state;
    std::uint64_t _id = 0;
  };

  // Calls `wake` on the stopping thread when a stop is requested (at once when it already
  // was). `wake` must be quick and must not use this signal.
  [[nodiscard]] Registration on_stop(std::function<void()> wake);

  // Makes a signal the calling thread's current one for the scope's life.
  class Scope {
   public:
    explicit Scope(StopSignal& signal) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    StopSignal* _previous;
  };

  // The calling thread's current signal; nullptr outside any scope.
  static StopSignal* current() noexcept;

 private:
  std::shared_ptr<State> _state;
};

// Whether the calling thread's current job has been asked to stop (false outside a scope).
bool stop_requested() noexcept;

}  // namespace tovask
