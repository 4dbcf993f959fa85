/*
 * run_board loops over the attempts, each with a fresh JobContext. Its sink comes from BoardLines,
 * or from the process output when lines is null. Each attempt runs main, keeps the result, appends
 * it to the report and tells the lines. BoardThread runs run_board on its own thread with its own
 * StopSignal, which the registration chains to the run's stop.
 */
#include "engine/cli/board_thread.h"

#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "engine/cli/engine_main.h"
#include "engine/common/job_context.h"
#include "engine/common/output_sink.h"

namespace tovask {

BoardOutcome run_board(const BoardPlan& plan, const std::optional<std::string>& port, StopSignal& stop,
                       BoardLines* lines) {
  BoardOutcome outcome;
  const std::string name = port.value_or("");
  // The loop ends after a success, the last attempt, or a requested stop.
  for (unsigned attempt = 1; attempt <= plan.attempts; ++attempt) {
    if (attempt > 1 && lines == nullptr) {
      output::line("Trying again (attempt %d of %d)...", attempt, plan.attempts);
    }
    const auto started = std::chrono::system_clock::now();
    // Reset so that an earlier attempt's failure does not survive a later success.
    outcome.failure = nullptr;
    {
      // The context and its sink go before the attempt's end is told: a prefixed sink prints
      // its last piece of a line as it goes.
      JobContext job(lines ? lines->attempt_started(name, attempt, plan.attempts) : nullptr, stop, port);
      job.record([&](JobResult& r) { r.port = name; });
      try {
        main(plan.words, job, plan.ports);
      } catch (...) {
        outcome.failure = std::current_exception();
      }
      outcome.result = job.result();
    }
    if (plan.report) {
      try {
        plan.report->append(outcome.result, started);
      } catch (const std::exception& e) {
        outcome.report_error = e.what();
      }
    }
    // A stop during a failed attempt makes it the last one: no retry follows an interruption.
    const bool last = outcome.result.ok() || attempt == plan.attempts || stop.stop_requested();
    if (lines) {
      lines->attempt_ended(name, outcome.result, last);
    } else if (!last) {
      // Without lines, a failure that will be retried prints its error here, because end_run only
      // reports the final one.
      output::write(fmt::format("\nA fatal error occurred: {}\n", *outcome.result.error));
    }
    if (last) break;
  }
  return outcome;
}

// The comma expression calls board_added before the port is moved in, so the lines hear of the
// board before the thread starts.
BoardThread::BoardThread(const BoardPlan& plan, std::string port, StopSignal& run_stop, BoardLines& lines)
    : _port((lines.board_added(port), std::move(port))),
      _on_run_stop(run_stop.on_stop([this] { _stop.request_stop(); })),
      _thread([this, &plan, &lines] {
        _outcome = run_board(plan, _port, _stop, &lines);
        // Set after _outcome is written. Callers still join before reading outcome().
        _done.store(true);
      }) {}

BoardThread::~BoardThread() { join(); }

void BoardThread::join() {
  if (_thread.joinable()) _thread.join();
}

}  // namespace tovask
