#pragma once
// The board's output in the console: the engine's monitor run as a job of its own, on a
// thread that the window joins when it ends the monitor (before a flash job, when the Monitor
// toggle goes off, when the window closes). While it runs, the process-wide output stream
// carries the board's bytes to the console (app/board_text.h).

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/flashing_job.h"
#include "engine/common/output_sink.h"
#include "engine/common/stop_signal.h"

namespace quenmar {

class GuiChannel;

class MonitorJob {
 public:
  MonitorJob(std::shared_ptr<GuiChannel> channel, EngineEntry engine)
      : _channel(std::move(channel)), _engine(std::move(engine)) {}
  ~MonitorJob() { stop(); }
  MonitorJob(const MonitorJob&) = delete;
  MonitorJob& operator=(const MonitorJob&) = delete;

  // GUI thread. Ends a monitor still running, then runs the engine with `arguments` on a new
  // thread, the output stream going to `sink` meanwhile. `ended` (GUI thread) comes when the
  // monitor ends by itself, with why it failed ("" when it did not); not after stop().
  void start(std::vector<std::string> arguments, std::shared_ptr<tovask::OutputSink> sink,
             std::function<void(const std::string& failure)> ended);

  // GUI thread. Asks the monitor to stop and waits for its thread (the monitor checks for a
  // stop at least every 50 ms, and a stop wakes its port).
  void stop();

  // Started and neither stopped nor ended by itself.
  bool running() const { return _thread.joinable() && !*_done; }

 private:
  std::shared_ptr<GuiChannel> _channel;
  EngineEntry _engine;
  std::thread _thread;
  std::shared_ptr<tovask::StopSignal> _stop;
  // Set by the thread as it ends; cleared `_wanted` drops an `ended` call still on its way.
  std::shared_ptr<std::atomic<bool>> _done = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<bool> _wanted;
};

}  // namespace quenmar
