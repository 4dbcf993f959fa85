/*
 * Each signal's flag, mutex, condition variable and wake actions live in a shared State that
 * Registrations also hold, so unregistering still works after the signal is destroyed. Dropping a
 * registration erases its action under the same mutex that request_stop holds while calling
 * actions, so it waits out a running call.
 */
#include "engine/common/stop_signal.h"

#include <chrono>
#include <utility>

namespace tovask {

// Shared with the registrations, so a port that outlives its job can still unregister.
struct StopSignal::State {
  std::atomic<bool> stopped{false};
  std::mutex mutex;
  std::condition_variable woken;
  std::map<std::uint64_t, std::function<void()>> wake_actions;
  std::uint64_t next_id = 1;
};

namespace {
thread_local StopSignal* t_current = nullptr;
}  // namespace

StopSignal::StopSignal() : _state(std::make_shared<State>()) {}
StopSignal::~StopSignal() = default;

void StopSignal::request_stop() {
  std::lock_guard lock(_state->mutex);
  // A repeated request returns here, so actions run at most once.
  if (_state->stopped.exchange(true)) return;
  _state->woken.notify_all();
  // Under the lock: an action is never called after its registration was dropped.
  for (auto& [id, wake] : _state->wake_actions) wake();
}

bool StopSignal::stop_requested() const noexcept { return _state->stopped.load(std::memory_order_acquire); }

bool StopSignal::wait_for(double seconds) const {
  std::unique_lock lock(_state->mutex);
  _state->woken.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return _state->stopped.load(); });
  return _state->stopped.load();
}

StopSignal::Registration StopSignal::on_stop(std::function<void()> wake) {
  std::lock_guard lock(_state->mutex);
  // Called while this function holds the mutex, so `wake` must not lock it again through this
  // signal.
  if (_state->stopped.load()) wake();
  const std::uint64_t id = _state->next_id++;
  _state->wake_actions.emplace(id, std::move(wake));
  return Registration(_state, id);
}

StopSignal::Registration::Registration(Registration&& other) noexcept
    : _state(std::move(other._state)), _id(std::exchange(other._id, 0)) {}

StopSignal::Registration& StopSignal::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    // The moved-from registration's `_state` is now null, so its destructor unregisters nothing.
    _state = std::move(other._state);
    _id = std::exchange(other._id, 0);
  }
  return *this;
}

void StopSignal::Registration::reset() noexcept {
  if (!_state) return;
  {
    std::lock_guard lock(_state->mutex);
    _state->wake_actions.erase(_id);
  }
  _state.reset();
  _id = 0;
}

// Keeping the previous pointer lets nested scopes restore the outer one, provided they end in
// reverse order on the same thread.
StopSignal::Scope::Scope(StopSignal& signal) noexcept : _previous(std::exchange(t_current, &signal)) {}
StopSignal::Scope::~Scope() { t_current = _previous; }

StopSignal* StopSignal::current() noexcept { return t_current; }

bool stop_requested() noexcept {
  const StopSignal* signal = t_current;
  return signal && signal->stop_requested();
}

}  // namespace tovask
