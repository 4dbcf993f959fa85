#include "engine/common/output_sink.h"

#include <cstdio>
#include <mutex>

#include "engine/common/job_context.h"

namespace tovask {
namespace {

class StdoutSink final : public OutputSink {
 public:
  void write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
  void flush() override { std::fflush(stdout); }
};

std::mutex g_mutex;
std::shared_ptr<OutputSink> g_sink;

std::shared_ptr<OutputSink> process_sink() {
  std::lock_guard lock(g_mutex);
  if (!g_sink) g_sink = std::make_shared<StdoutSink>();
  return g_sink;
}

}  // namespace

namespace output {

std::shared_ptr<OutputSink> install(std::shared_ptr<OutputSink> sink) {
  std::lock_guard lock(g_mutex);
  auto previous = std::move(g_sink);
  g_sink = std::move(sink);
  return previous;
}

std::shared_ptr<OutputSink> current_sink() {
  if (const JobContext* job = JobContext::current(); job && job->sink()) return job->sink();
  return process_sink();
}

// The sink is copied out under the lock, so a concurrent install never pulls it from under a writer.
void write(std::string_view text) { current_sink()->write(text); }
void flush() { current_sink()->flush(); }
void progress(const ProgressEvent& event) { current_sink()->progress(event); }

}  // namespace output
}  // namespace tovask
