#include "engine/cli/engine_main.h"

#include <csignal>
#include <cstdio>
#include <stdexcept>

#include <fmt/printf.h>

#include "engine/cli/argument_files.h"
#include "engine/cli/command_line.h"
#include "engine/cli/engine_version.h"
#include "engine/cli/interrupt_watcher.h"
#include "engine/cli/operation_table.h"
#include "engine/common/output_sink.h"
#include "engine/loader/errors.h"
#include "engine/loader/stopped_error.h"

namespace tovask {
namespace {

// The process's own argument list, as the command-line entry received it.
std::vector<std::string>& process_arguments() {
  static std::vector<std::string> args;
  return args;
}

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// C++20 deduces this by itself; Debian 12's clang 14 still needs the guide.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

void main(const std::optional<std::vector<std::string>>& argv, const PortAccess& ports) {
  auto& process_args = process_arguments();
  process_args = expand_file_arguments(process_args);
  std::vector<std::string> words =
      argv ? *argv
           : std::vector<std::string>(process_args.empty() ? process_args.end() : process_args.begin() + 1,
                                      process_args.end());

  ParsedArgs args = parse_command_line(words);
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

void main(const std::vector<std::string>& argv, StopSignal& stop, const PortAccess& ports) {
  const StopSignal::Scope scope(stop);
  try {
    main(std::optional(argv), ports);
  } catch (...) {
    // A wait the stop cut short can surface further up as a port failure or a time-out.
    throw_if_stop_requested();
    throw;
  }
}

int _main(int argc, const char* const* argv) {
  process_arguments().assign(argv, argv + argc);
  StopSignal stop;
  const InterruptWatcher interrupts(stop);
  try {
    const StopSignal::Scope scope(stop);
    try {
      main();
    } catch (...) {
      throw_if_stop_requested();
      throw;
    }
    output::flush();
    return 0;
  } catch (const StoppedError&) {
    // Interrupted by a signal: the job's own lines said what it left behind.
    const int signal_number = interrupts.signal_received();
    if (signal_number == 0) {
      output::write("\nA fatal error occurred: Stopped at the user's request.\n");
      output::flush();
      return 2;
    }
    output::write(fmt::sprintf("\nA fatal error occurred: Interrupted by %s.\n",
                               signal_number == SIGINT ? "Ctrl-C (SIGINT)" : "SIGTERM"));
    output::flush();
    return 128 + signal_number;
  } catch (const ExitRequest& request) {
    output::flush();
    std::fputs(request.text().c_str(), request.stream() == ExitStream::error ? stderr : stdout);
    return request.status();
  } catch (const FatalError& e) {
    output::write(fmt::sprintf("\nA fatal error occurred: %s\n", e.what()));
    output::flush();
    return 2;
  } catch (const std::exception& e) {
    // Serial-port, file and internal errors: one line naming what failed.
    output::flush();
    std::fprintf(stderr, "\nA fatal error occurred: %s\n", e.what());
    return 1;
  }
}

}  // namespace tovask
