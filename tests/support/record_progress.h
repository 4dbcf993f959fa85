#pragma once
// Records the progress events a job sends, in order, while in scope; text goes on to the
// sink that was installed before. Anything else may add markers to the same log (a fake
// board's answers, for one) to show where events fall between them.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/common/output_sink.h"

namespace tovask::testing {

class RecordProgress {
 public:
  // One entry of the log: an event, or a marker (then `marker` is non-empty).
  struct Entry {
    ProgressEvent event;
    std::string marker;
  };

  RecordProgress() : sink_(std::make_shared<Sink>()) {
    sink_->next = output::install(sink_);
  }
  ~RecordProgress() { output::install(sink_->next); }
  RecordProgress(const RecordProgress&) = delete;
  RecordProgress& operator=(const RecordProgress&) = delete;

  // Called on the job's thread with each event, after it has been logged.
  void on_event(std::function<void(const ProgressEvent&)> listener) {
    std::lock_guard lock(sink_->mutex);
    sink_->listener = std::move(listener);
  }

  void mark(std::string marker) {
    std::lock_guard lock(sink_->mutex);
    sink_->log.push_back({{}, std::move(marker)});
  }

  std::vector<Entry> log() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->log;
  }

  std::vector<ProgressEvent> events() const {
    std::vector<ProgressEvent> out;
    for (const auto& e : log())
      if (e.marker.empty()) out.push_back(e.event);
    return out;
  }

  std::vector<ProgressEvent> events_of(ProgressStage stage) const {
    std::vector<ProgressEvent> out;
    for (const auto& e : events())
      if (e.stage == stage) out.push_back(e);
    return out;
  }

 private:
  struct Sink : OutputSink {
    void write(std::string_view text) override {
      if (next) next->write(text);
    }
    void flush() override {
      if (next) next->flush();
    }
    void progress(const ProgressEvent& event) override {
      std::function<void(const ProgressEvent&)> call;
      {
        std::lock_guard lock(mutex);
        log.push_back({event, {}});
        call = listener;
      }
      if (call) call(event);
    }
    std::shared_ptr<OutputSink> next;
    std::function<void(const ProgressEvent&)> listener;
    mutable std::mutex mutex;
    std::vector<Entry> log;
  };
  std::shared_ptr<Sink> sink_;
};

// The rules every stage's events keep: a stage's events start at 0, never go back, never
// pass the total, and end at the total. A stage ends where the stage or the total changes,
// or where done has reached the total. Returns the first broken rule, or "" when all hold.
inline std::string check_stage_rules(const std::vector<ProgressEvent>& events) {
  auto describe = [&](std::size_t i) {
    const ProgressEvent& e = events[i];
    return "event " + std::to_string(i) + " (" + std::string(stage_name(e.stage)) + " " + std::to_string(e.done) +
           "/" + std::to_string(e.total) + ")";
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    const ProgressEvent& e = events[i];
    if (e.done > e.total) return describe(i) + ": done passes the total";
    const bool starts = i == 0 || events[i - 1].stage != e.stage || events[i - 1].total != e.total ||
                        events[i - 1].done == events[i - 1].total;
    if (starts && e.done != 0) return describe(i) + ": a stage starts above 0";
    if (!starts && e.done < events[i - 1].done) return describe(i) + ": done goes back";
    const bool ends = i + 1 == events.size() || events[i + 1].stage != e.stage || events[i + 1].total != e.total ||
                      e.done == e.total;
    if (ends && e.done != e.total) return describe(i) + ": a stage ends short of its total";
  }
  return "";
}

}  // namespace tovask::testing
