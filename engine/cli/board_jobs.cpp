/*
 * Runs a board command in one of three ways: one board with retries or a report, a fixed set of
 * ports once, or a station loop that keeps watching for ports. run_board_jobs checks that the
 * command connects to a board and builds the shared BoardPlan with the optional report. It then
 * dispatches on names_many_boards and --watch. The many-board paths start one BoardThread per
 * port, all sharing a run StopSignal and one BoardLines, then join them and turn their outcomes
 * into an exit status through end_boards. Exceptions raised while setting up become an exit status
 * through end_run.
 */
#include "engine/cli/board_jobs.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/cli/board_lines.h"
#include "engine/cli/board_thread.h"
#include "engine/cli/board_summary.h"
#include "engine/cli/engine_version.h"
#include "engine/cli/interrupt_watcher.h"
#include "engine/cli/job_report.h"
#include "engine/cli/live_board_lines.h"
#include "engine/cli/operation_table.h"
#include "engine/cli/port_patterns.h"
#include "engine/cli/prefixed_board_lines.h"
#include "engine/cli/run_ending.h"
#include "engine/common/file_io.h"
#include "engine/common/output_sink.h"
#include "engine/loader/errors.h"
#include "engine/loader/stopped_error.h"
#include "engine/platform/terminal_size.h"

namespace tovask {
namespace {

// The station loop waits up to this long on watch_stop between rescans of the ports and redraws of
// its status line.
constexpr double STATION_POLL_SECONDS = 0.5;
// Width used for live lines when the terminal's column count cannot be read.
constexpr int DEFAULT_COLUMNS = 100;

// A single literal port without --watch is one board. A pattern counts as many, even when it would
// match a single port.
bool names_many_boards(const ParsedArgs& args) {
  if (args.watch || args.ports.size() > 1) return true;
  return std::any_of(args.ports.begin(), args.ports.end(), [](const std::string& p) { return is_port_pattern(p); });
}

// Only DeviceOperation entries run on a board. An unknown name fails here too, and prints an empty
// name when no operation is set.
void check_board_command(const ParsedArgs& plan) {
  const Operation* operation = find_operation(plan.operation.value_or(""));
  if (operation == nullptr || !std::holds_alternative<DeviceOperation>(*operation)) {
    throw FatalError(fmt::format(
        "{} does not connect to a board: several ports, a port pattern, --watch, --report and --retries "
        "only go with commands that do.",
        plan.operation.value_or("")));
  }
}

// The width is read through a function rather than once here. Output that is not a terminal gets
// the prefixed lines instead.
std::unique_ptr<BoardLines> make_board_lines() {
  std::shared_ptr<OutputSink> out = output::current_sink();
  if (!is_terminal(STDOUT_FILENO)) return make_prefixed_board_lines(std::move(out));
  return make_live_board_lines(std::move(out),
                               [] { return terminal_columns(STDOUT_FILENO).value_or(DEFAULT_COLUMNS); });
}

// Ends a run of several boards: the report's failures, the exit status.
int end_boards(const std::vector<const BoardOutcome*>& outcomes) {
  // Any failed board or any unwritten record makes the status 2, and only the first report error
  // is printed. Example: three boards ok but one record unwritten gives 2.
  bool all_ok = true;
  std::optional<std::string> report_error;
  for (const BoardOutcome* outcome : outcomes) {
    all_ok = all_ok && outcome->result.ok();
    if (outcome->report_error && !report_error) report_error = outcome->report_error;
  }
  if (report_error) output::line("\nA fatal error occurred: %s", *report_error);
  output::flush();
  return all_ok && !report_error ? 0 : 2;
}

// With no port given, the port is left unset so the command line's own choice applies. A null
// lines pointer sends the output to the process's own output.
int run_one_board(const BoardPlan& plan, const ParsedArgs& args) {
  StopSignal stop;
  const InterruptWatcher interrupts(stop);
  const std::optional<std::string> port =
      args.ports.empty() ? std::nullopt : std::optional<std::string>(args.ports.front());
  const BoardOutcome outcome = run_board(plan, port, stop, nullptr);
  std::exception_ptr failure = outcome.failure;
  // A failure while a stop was requested is reported as StoppedError, so end_run treats it as the
  // interruption.
  if (failure && stop.stop_requested()) failure = std::make_exception_ptr(StoppedError());
  // A job that succeeded but whose record could not be written still fails the run.
  if (!failure && outcome.report_error) failure = std::make_exception_ptr(FatalError(*outcome.report_error));
  const int status = end_run(failure, interrupts.signal_received());
  // Here end_run reported the job's own failure, so the report error is printed after it.
  if (failure && outcome.report_error && outcome.result.error) {
    output::line("A fatal error occurred: %s", *outcome.report_error);
    output::flush();
  }
  return status;
}

int run_boards_once(const BoardPlan& plan, const ParsedArgs& args) {
  // The port names are fixed once here. The station re-expands them on every round.
  const std::vector<std::string> names = expand_port_names(args.ports, plan.ports.list(), true);
  StopSignal run_stop;
  const InterruptWatcher interrupts(run_stop);
  output::line("tovask v%s", ENGINE_VERSION);
  std::unique_ptr<BoardLines> lines = make_board_lines();
  std::vector<std::unique_ptr<BoardThread>> boards;
  // Every thread starts before any is joined, so the boards run side by side. Joining in list
  // order only sets the order of the summary rows.
  for (const std::string& name : names) boards.push_back(std::make_unique<BoardThread>(plan, name, run_stop, *lines));
  std::vector<JobResult> results;
  std::vector<const BoardOutcome*> outcomes;
  for (auto& board : boards) {
    board->join();
    results.push_back(board->outcome().result);
    outcomes.push_back(&board->outcome());
  }
  // finish comes before the summary, so the table prints below the last live state.
  lines->finish();
  output::write("\n" + board_summary(results));
  return end_boards(outcomes);
}

// watch_stop ends the polling loop, and run_stop reaches every BoardThread. The watcher is given
// both.
int run_station(const BoardPlan& plan, const ParsedArgs& args) {
  StopSignal watch_stop;
  StopSignal run_stop;
  const InterruptWatcher interrupts(std::vector<StopSignal*>{&watch_stop, &run_stop});
  output::line("tovask v%s", ENGINE_VERSION);
  std::unique_ptr<BoardLines> lines = make_board_lines();
  struct Slot {
    std::unique_ptr<BoardThread> board;
    // counted means the thread was joined and its result added to done or failed.
    bool counted = false;
  };
  std::map<std::string, Slot> present;  // by port, while it is there or its job runs
  std::vector<std::unique_ptr<BoardThread>> ended;
  std::size_t done = 0;
  std::size_t failed = 0;
  // Joining before reading the outcome makes sure the thread has finished writing it, even though
  // done() already returned true.
  const auto count = [&](Slot& slot) {
    slot.board->join();
    (slot.board->outcome().result.ok() ? done : failed)++;
    slot.counted = true;
  };
  const std::string watched = fmt::format("{}", fmt::join(args.ports, " "));
  std::size_t running = 0;
  for (;;) {
    const std::vector<std::string> names = expand_port_names(args.ports, plan.ports.list(), false);
    const std::set<std::string> now(names.begin(), names.end());
    for (const std::string& name : names) {
      // A port that is still present gets no new job, even after its job has finished. Only once
      // it vanishes and its slot is erased does its return start another.
      if (!present.contains(name)) {
        present.emplace(name, Slot{std::make_unique<BoardThread>(plan, name, run_stop, *lines)});
      }
    }
    running = 0;
    for (auto it = present.begin(); it != present.end();) {
      Slot& slot = it->second;
      if (!slot.counted && slot.board->done()) count(slot);
      if (!slot.counted) {
        ++running;
      } else if (!now.contains(it->first)) {
        // Gone once its job ended: it gets the job again when it comes back.
        lines->board_gone(it->first);
        // The thread is kept in ended so its outcome still reaches end_boards.
        ended.push_back(std::move(slot.board));
        it = present.erase(it);
        continue;
      }
      ++it;
    }
    lines->status(fmt::format("Watching {}: {} done, {} failed, {} running. Ctrl-C ends once the running jobs end.",
                              watched, done, failed, running));
    // The loop only leaves when watch_stop is requested during this wait.
    if (watch_stop.wait_for(STATION_POLL_SECONDS)) break;
  }
  if (running > 0) {
    lines->status(fmt::format("Ending: waiting for {} running job{} (Ctrl-C again stops them)...", running,
                              running == 1 ? "" : "s"));
  }
  // Every remaining slot, finished or not, is joined and kept, so every job that was started
  // appears in the outcomes.
  for (auto& [name, slot] : present) {
    if (!slot.counted) count(slot);
    ended.push_back(std::move(slot.board));
  }
  lines->status(fmt::format("Station ended: {} done, {} failed.", done, failed));
  lines->finish();
  std::vector<const BoardOutcome*> outcomes;
  for (auto& board : ended) outcomes.push_back(&board->outcome());
  return end_boards(outcomes);
}

}  // namespace

// Without an operation this is never the board-job run. Example: --retries 2 on one port gives
// true.
bool runs_board_jobs(const ParsedArgs& args) {
  if (!args.operation) return false;
  return names_many_boards(args) || args.report || args.retries > 0;
}

int run_board_jobs(const std::vector<std::string>& words, const ParsedArgs& plan, const PortAccess& ports) {
  std::unique_ptr<JobReport> report;
  try {
    check_board_command(plan);
    if (plan.report) report = std::make_unique<JobReport>(*plan.report);
    // attempts is retries + 1: --retries 2 gives 3 attempts. The report outlives every job because
    // all paths join their threads before returning.
    const BoardPlan board_plan{words, plan.retries + 1, report.get(), ports};
    if (!names_many_boards(plan)) return run_one_board(board_plan, plan);
    if (plan.watch) return run_station(board_plan, plan);
    return run_boards_once(board_plan, plan);
  } catch (const FileError& e) {
    // A FileError, such as an unopenable report file, is rewrapped as FatalError so it ends the
    // run like any fatal error.
    return end_run(std::make_exception_ptr(FatalError(e.what())), 0);
  } catch (...) {
    return end_run(std::current_exception(), 0);
  }
}

}  // namespace tovask
