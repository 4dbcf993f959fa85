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
                               std::function<void(const std::string&)> report_error,
                               std::function<void(JobOutcome)> finished)
    : _channel(std::move(channel)),
      _config(std::move(config)),
      _engine(std::move(engine)),
      _report_error(std::move(report_error)),
      _finished(std::move(finished)) {}

int FlashingThread::running() { return jobs_running.load(); }

bool FlashingThread::wait_until_none_running(double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (jobs_running.load() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void FlashingThread::start() {
  ++jobs_running;
  std::thread([job = *this]() mutable { job.run(); }).detach();
}

void FlashingThread::run() {
  auto report = [this](const std::string& message) {
    _channel->post([report_error = _report_error, message] { report_error(message); });
  };
  JobOutcome outcome = run_flashing_job(_config, _engine, *_stop, report, std::cerr);
  _channel->post([finished = _finished, outcome] { finished(outcome); });
  --jobs_running;
}

}  // namespace quenmar
