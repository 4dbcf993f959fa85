#pragma once
// One board's job, tried up to a number of attempts, each with its own job context and its
// own record in the report file; and the thread that runs it beside other boards' jobs. The
// command line's many-board run and the desktop application's production window both use it.

#include <atomic>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/cli/board_lines.h"
#include "engine/cli/device_run_flow.h"
#include "engine/cli/job_report.h"
#include "engine/common/job_result.h"
#include "engine/common/stop_signal.h"

namespace tovask {

// What every board's job shares. Outlives the jobs that use it.
struct BoardPlan {
  std::vector<std::string> words;  // the command line, its --port values left to each job
  unsigned attempts = 1;           // 1 + the retries
  JobReport* report = nullptr;     // where each attempt's record goes; nullptr: nowhere
  PortAccess ports = system_port_access();
};

// How one board's attempts ended.
struct BoardOutcome {
  JobResult result;                         // the last attempt's record
  std::exception_ptr failure;               // the last attempt's failure; null on success
  std::optional<std::string> report_error;  // a record that could not be written
};

// Runs the job on one board (`port` unset: the command line's own choice of port) until it
// succeeds, the attempts are used up or `stop` is requested. `lines` nullptr: the output is the
// process's own, with a line before each further attempt.
BoardOutcome run_board(const BoardPlan& plan, const std::optional<std::string>& port, StopSignal& stop,
                       BoardLines* lines);

// A board's job on a thread of its own, stopped when `run_stop` is.
class BoardThread {
 public:
  // Tells `lines` of the board (board_added) and starts the thread.
  BoardThread(const BoardPlan& plan, std::string port, StopSignal& run_stop, BoardLines& lines);
  // Waits for the job to end.
  ~BoardThread();
  BoardThread(const BoardThread&) = delete;
  BoardThread& operator=(const BoardThread&) = delete;

  const std::string& port() const { return _port; }
  bool done() const { return _done.load(); }
  // Stops this board's job alone.
  void stop() { _stop.request_stop(); }
  void join();
  // After join().
  const BoardOutcome& outcome() const { return _outcome; }

 private:
  std::string _port;
  StopSignal _stop;
  StopSignal::Registration _on_run_stop;
  BoardOutcome _outcome;
  std::atomic<bool> _done{false};
  std::thread _thread;  // last: starts once the members it uses are there
};

}  // namespace tovask
