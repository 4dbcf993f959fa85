#pragma once
// The one process-wide text stream everything the engine reports goes through.
// Standard output unless a front end installs its own sink (the desktop console does).
// Progress lines are pieces that start with '\r' and carry no newline, each followed by flush().
// Next to the text, jobs report structured progress events (engine/common/progress_event.h);
// standard output ignores them, a front end's sink may take both.

#include <memory>
#include <string>
#include <string_view>

#include <fmt/printf.h>

#include "engine/common/progress_event.h"

namespace tovask {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void write(std::string_view text) = 0;
  virtual void flush() = 0;
  // Called on the thread running the job. Ignored unless a sink overrides it.
  virtual void progress(const ProgressEvent& /*event*/) {}
};

namespace output {

// Replaces the process-wide sink; nullptr restores standard output. Returns the previous sink.
// Safe against concurrent write/flush from other threads.
std::shared_ptr<OutputSink> install(std::shared_ptr<OutputSink> sink);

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
