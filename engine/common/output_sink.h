#pragma once
// The text stream everything the engine reports goes through: the running job's sink
// (engine/common/job_context.h) when it has one, else the process's sink, which is standard
// output unless a front end installs its own (the desktop console does).
// Progress lines are pieces that start with '\r' and carry no newline, each followed by flush().
// Next to the text, jobs report structured progress events (engine/common/progress_event.h);
// standard output ignores them, a front end's sink may take both.

#include <memory>
#include <string>
#include <string_view>

#include <fmt/printf.h>

#include "engine/common/progress_event.h"

namespace tovask {

struct JobResult;

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void write(std::string_view text) = 0;
  virtual void flush() = 0;
  // Called on the thread running the job. Ignored unless a sink overrides it.
  virtual void progress(const ProgressEvent& /*event*/) {}
  // Called on the job's thread after every change of its record (engine/common/job_result.h).
  virtual void job_updated(const JobResult& /*result*/) {}
};

namespace output {

// Replaces the process-wide sink; nullptr restores standard output. Returns the previous sink.
// Safe against concurrent write/flush from other threads.
std::shared_ptr<OutputSink> install(std::shared_ptr<OutputSink> sink);

// The sink output goes to on the calling thread: the current job's, else the process's.
std::shared_ptr<OutputSink> current_sink();

void write(std::string_view text);
void flush();
void progress(const ProgressEvent& event);
inline void progress(ProgressStage stage, std::uint64_t done, std::uint64_t total) {
  progress(ProgressEvent{stage, done, total});
}

// printf-style formatting into the sink; `line` adds the newline.
template <typename... Args>
void printf(std::string_view format, const Args&... args) {
  write(fmt::sprintf(format, args...));
}
template <typename... Args>
void line(std::string_view format, const Args&... args) {
  write(fmt::sprintf(format, args...) + "\n");
}
inline void line() { write("\n"); }

}  // namespace output
}  // namespace tovask
