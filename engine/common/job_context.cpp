/*
 * Binds a job's sink, stop signal, port and record to a thread through a thread-local pointer, so
 * engine code can update the current job's record without being handed the context.
 */
#include "engine/common/job_context.h"

#include <utility>

namespace tovask {
namespace {
thread_local JobContext* t_current_job = nullptr;
}  // namespace

JobContext::JobContext(std::shared_ptr<OutputSink> sink, StopSignal& stop, std::optional<std::string> port)
    : _sink(std::move(sink)), _stop(stop), _port(std::move(port)) {}

JobResult JobContext::result() const {
  std::lock_guard lock(_mutex);
  return _result;
}

void JobContext::record(const std::function<void(JobResult&)>& change) {
  // The sink is told from a copy taken under the lock but only after the lock is released, so a
  // sink that calls result() does not block on the same non-recursive mutex.
  JobResult snapshot;
  {
    std::lock_guard lock(_mutex);
    change(_result);
    snapshot = _result;
  }
  (_sink ? _sink : output::current_sink())->job_updated(snapshot);
}

JobContext::Scope::Scope(JobContext& job) noexcept
    : _previous(std::exchange(t_current_job, &job)), _stop_scope(job.stop()) {}

JobContext::Scope::~Scope() { t_current_job = _previous; }

JobContext* JobContext::current() noexcept { return t_current_job; }

namespace job {
void record(const std::function<void(JobResult&)>& change) {
  if (JobContext* current = JobContext::current()) current->record(change);
}
}  // namespace job

}  // namespace tovask
