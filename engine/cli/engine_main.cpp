#include "engine/cli/engine_main.h"

#include <csignal>
#include <cstdio>
#include <stdexcept>

#include <fmt/printf.h>

#include "engine/cli/argument_files.h"
#include "engine/cli/board_jobs.h"
#include "engine/cli/command_line.h"
#include "engine/cli/engine_version.h"
#include "engine/cli/interrupt_watcher.h"
#include "engine/cli/operation_table.h"
#include "engine/cli/run_ending.h"
#include "engine/common/output_sink.h"
#include "engine/common/stopwatch.h"
#include "engine/loader/errors.h"
#include "engine/loader/stopped_error.h"

namespace tovask {
namespace {

// The process's own argument list, as the command-line entry received it, with argument
// files expanded. Set once, before any job starts.
std::vector<std::string>& process_arguments() {
  static std::vector<std::string> args;
  return args;
}

// The words after the program's name.
std::vector<std::string> process_words() {
  const auto& args = process_arguments();
  return {args.empty() ? args.end() : args.begin() + 1, args.end()};
}

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// C++20 deduces this by itself; Debian 12's clang 14 still needs the guide.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Runs a parsed command line: the version line, then the operation (or the help without one).
void run_parsed(ParsedArgs& args, const PortAccess& ports) {
  const Operation* operation = args.operation ? find_operation(*args.operation) : nullptr;
  if (operation && std::holds_alternative<PortOperation>(*operation)) {
    std::fputs(fmt::sprintf("tovask v%s\n", ENGINE_VERSION).c_str(), stderr);
  } else {
    output::line("tovask v%s", ENGINE_VERSION);
  }
  if (!args.operation) {
    output::write(command_line_help());
    throw ExitRequest(1, "", ExitStream::output);
  }
  if (!operation) throw std::logic_error(fmt::sprintf("%s should be a module function", *args.operation));
  std::visit(Overloaded{[&](DeviceOperation op) { run_device_flow(args, op, ports); },
                        [&](PlainOperation op) { op(args); }, [&](PortOperation op) { op(args, ports); }},
             *operation);
}

}  // namespace

void main(const std::optional<std::vector<std::string>>& argv, const PortAccess& ports) {
  ParsedArgs args = parse_command_line(argv ? *argv : process_words());
  if (const JobContext* job = JobContext::current()) {
    if (job->port()) {
      args.port = *job->port();
      args.ports = {*job->port()};
    }
    job::record([&](JobResult& r) { r.command = args.operation.value_or(""); });
  }
  run_parsed(args, ports);
}

void main(const std::vector<std::string>& argv, StopSignal& stop, const PortAccess& ports) {
  JobContext job(nullptr, stop);
  main(argv, job, ports);
}

void main(const std::vector<std::string>& argv, JobContext& job, const PortAccess& ports) {
  const JobContext::Scope scope(job);
  const Stopwatch elapsed;
  try {
    try {
      main(std::optional(argv), ports);
    } catch (...) {
      // A wait the stop cut short can surface further up as a port failure or a time-out.
      throw_if_stop_requested();
      throw;
    }
  } catch (...) {
    const std::string text = failure_text(std::current_exception());
    const bool stopped = job.stop().stop_requested();
    job.record([&](JobResult& r) {
      r.error = text;
      r.stopped = stopped;
      r.seconds = elapsed.seconds();
    });
    throw;
  }
  job.record([&](JobResult& r) { r.seconds = elapsed.seconds(); });
}

std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const UsageError& e) {
    return e.message();
  } catch (const ExitRequest& e) {
    std::string text = e.text();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.empty() ? fmt::sprintf("Ended with status %d", e.status()) : text;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

int _main(int argc, const char* const* argv) {
  std::optional<ParsedArgs> plan;
  try {
    process_arguments() = expand_file_arguments(std::vector<std::string>(argv, argv + argc));
    // Parsed once: the parse prints its warnings (megabit flash sizes), and opens the files.
    plan.emplace(parse_command_line(process_words()));
  } catch (...) {
    return end_run(std::current_exception(), 0);
  }
  if (runs_board_jobs(*plan)) {
    // Each board's job parses the words again and opens the files for itself.
    plan->close_files();
    return run_board_jobs(process_words(), *plan, system_port_access());
  }

  StopSignal stop;
  const InterruptWatcher interrupts(stop);
  std::exception_ptr failure;
  try {
    const StopSignal::Scope scope(stop);
    run_parsed(*plan, system_port_access());
  } catch (...) {
    failure = stop.stop_requested() ? std::make_exception_ptr(StoppedError()) : std::current_exception();
  }
  return end_run(failure, interrupts.signal_received());
}

}  // namespace tovask
