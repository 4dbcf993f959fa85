/*
 * Runs one flashing job on a detached thread, and keeps one process-wide count of the jobs started
 * and not yet ended. start raises the count and copies the whole object into the new thread. run
 * wraps both report callbacks so that each call is posted through the channel. It then runs the
 * job against the shared stop signal, posts the finished callback and only then lowers the count,
 * which wait_until_none_running polls.
 */
#include "app/flashing_thread.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "app/gui_channel.h"

namespace quenmar {
namespace {
std::atomic<int> jobs_running{0};
}  // namespace

FlashingThread::FlashingThread(std::shared_ptr<GuiChannel> channel, FlashConfig config, EngineEntry engine,
                               JobReports reports, std::function<void(JobOutcome)> finished)
    : _channel(std::move(channel)),
      _config(std::move(config)),
      _engine(std::move(engine)),
      _reports(std::move(reports)),
      _finished(std::move(finished)) {}

int FlashingThread::running() { return jobs_running.load(); }

bool FlashingThread::wait_until_none_running(double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (jobs_running.load() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Polls every 10 ms. With `seconds` at zero or below, it returns false at once while any job
    // runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void FlashingThread::start() {
  // The count rises before the thread exists, so a wait called right after start cannot see zero.
  ++jobs_running;
  // The thread owns a copy of the job, so the caller's object may go away. The copy shares the
  // channel and stop signal through their shared pointers.
  std::thread([job = *this]() mutable { job.run(); }).detach();
}

void FlashingThread::run() {
  // Posted, so each report lands in the console after the output printed before it.
  auto posted = [this](const std::function<void(const std::string&)>& to) -> std::function<void(const std::string&)> {
    if (!to) return {};
    return [channel = _channel, to](const std::string& message) { channel->post([to, message] { to(message); }); };
  };
  const JobReports reports{posted(_reports.report_error), posted(_reports.report_failure)};
  JobOutcome outcome = run_flashing_job(_config, _engine, *_stop, reports, std::cerr);
  _channel->post([finished = _finished, outcome] { finished(outcome); });
  // The count drops after the finished call is queued, so a waiter that sees zero knows every
  // job's last call is already posted.
  --jobs_running;
}

}  // namespace quenmar
