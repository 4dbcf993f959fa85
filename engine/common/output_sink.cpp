#include "engine/common/output_sink.h"

#include <cstdio>
#include <mutex>

namespace tovask {
namespace {

class StdoutSink final : public OutputSink {
 public:
  void write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
  void flush() override { std::fflush(stdout); }
};

std::mutex g_mutex;
std::shared_ptr<OutputSink> g_sink;

std::shared_ptr<OutputSink> current() {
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

// The sink is copied out under the lock, so a concurrent install never pulls it from under a writer.
void write(std::string_view text) { current()->write(text); }
void flush() { current()->flush(); }
void progress(const ProgressEvent& event) { current()->progress(event); }

}  // namespace output
}  // namespace tovask
