#pragma once
// The background thread of one flashing job. It is detached: it never keeps the process
// alive, and it reaches the window only through the GUI channel.

#include <functional>
#include <memory>

#include "app/flash_config.h"
#include "app/flashing_job.h"

namespace quenmar {

class GuiChannel;

class FlashingThread {
 public:
  // The calls of `reports` and `finished` run on the GUI thread, posted through `channel`;
  // `finished` comes last, whatever way the job ended.
  FlashingThread(std::shared_ptr<GuiChannel> channel, FlashConfig config, EngineEntry engine, JobReports reports,
                 std::function<void(JobOutcome)> finished);

  // Asks the running job to stop (any thread); it ends at its next block or wait.
  std::shared_ptr<tovask::StopSignal> stop_signal() const { return _stop; }

  // Starts the job on a new detached thread.
  void start();

  // The job itself, on the calling thread.
  void run();

  // Jobs started and not yet ended, in the whole process.
  static int running();

  // Waits until no job runs, at most `seconds`; true when none does.
  static bool wait_until_none_running(double seconds);

 private:
  std::shared_ptr<GuiChannel> _channel;
  FlashConfig _config;
  EngineEntry _engine;
  JobReports _reports;
  std::function<void(JobOutcome)> _finished;
  std::shared_ptr<tovask::StopSignal> _stop = std::make_shared<tovask::StopSignal>();
};

}  // namespace quenmar
