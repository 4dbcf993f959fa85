#pragma once
// Everything one job owns while it runs: where its text and progress go, the signal that
// stops it, the port it is bound to and the record of what it did. A front end makes a context
// current on the thread that runs the job (JobContext::Scope); the engine's output, stop checks
// and record updates then reach that job only, so several jobs run side by side in one process.
// Outside any job, output goes to the process's sink (engine/common/output_sink.h).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/common/job_result.h"
#include "engine/common/output_sink.h"
#include "engine/common/stop_signal.h"

namespace tovask {

class JobContext {
 public:
  // `sink` nullptr: the process's sink. `port` set: the job talks to this port whatever the
  // command line says.
  JobContext(std::shared_ptr<OutputSink> sink, StopSignal& stop, std::optional<std::string> port = std::nullopt);
  JobContext(const JobContext&) = delete;
  JobContext& operator=(const JobContext&) = delete;

  const std::shared_ptr<OutputSink>& sink() const { return _sink; }
  StopSignal& stop() const { return _stop; }
  const std::optional<std::string>& port() const { return _port; }

  // A copy of the record; safe from any thread while the job runs.
  JobResult result() const;
  // Changes the record under its lock, then tells the sink (OutputSink::job_updated).
  void record(const std::function<void(JobResult&)>& change);

  // Makes the context the calling thread's current job, and its stop signal the current one.
  class Scope {
   public:
    explicit Scope(JobContext& job) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    JobContext* _previous;
    StopSignal::Scope _stop_scope;
  };

  // The calling thread's current job; nullptr outside any scope.
  static JobContext* current() noexcept;

 private:
  std::shared_ptr<OutputSink> _sink;
  StopSignal& _stop;
  std::optional<std::string> _port;
  mutable std::mutex _mutex;
  JobResult _result;
};

namespace job {
// Updates the current job's record; does nothing outside a job.
void record(const std::function<void(JobResult&)>& change);
}  // namespace job

}  // namespace tovask
