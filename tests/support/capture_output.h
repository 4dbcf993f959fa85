/*
 * Swaps in a sink that appends everything the engine writes to one string under a mutex, and on
 * destruction reinstalls whatever output::install returned. text and clear take the same lock, so
 * they can run while other threads write.
 */
#pragma once
// Captures everything the engine prints while in scope.

#include <memory>
#include <mutex>
#include <string>

#include "engine/common/output_sink.h"

namespace tovask::testing {

class CaptureOutput {
 public:
  CaptureOutput() : sink_(std::make_shared<Sink>()) { previous_ = output::install(sink_); }
  ~CaptureOutput() { output::install(previous_); }
  // Copying is deleted because each copy's destructor would reinstall previous_, and the later one
  // would undo the earlier.
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;

  std::string text() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->text;
  }
  void clear() {
    std::lock_guard lock(sink_->mutex);
    sink_->text.clear();
  }

 private:
  struct Sink : OutputSink {
    void write(std::string_view t) override {
      std::lock_guard lock(mutex);
      text += t;
    }
    void flush() override {}
    mutable std::mutex mutex;
    std::string text;
  };
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<OutputSink> previous_;
};

}  // namespace tovask::testing
