#include "engine/cli/monitor_command.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "engine/cli/arg_actions.h"
#include "engine/cli/console_input.h"
#include "engine/cli/serial_monitor.h"
#include "engine/common/output_sink.h"
#include "engine/loader/errors.h"
#include "engine/platform/raw_console.h"

namespace tovask::operations {
namespace {

// The port named with --port; without one, the system's only serial port.
std::string monitor_port(const ParsedArgs& args, const PortAccess& ports) {
  if (args.port) return *args.port;
  std::vector<std::string> names = ports.list();
  std::sort(names.begin(), names.end());
  if (names.size() == 1) return names.front();
  if (names.empty()) throw FatalError("No serial port found for the monitor. Give the board's port with --port.");
  throw FatalError(fmt::format("Found {} serial ports ({}); the monitor cannot tell which one is the board's. "
                               "Give it with --port.",
                               names.size(), fmt::join(names, ", ")));
}

// --after, for a run that never talks to the loader: a hard reset or none.
bool hard_reset_choice(const std::string& after) {
  if (after == "hard_reset") return true;
  if (after == "no_reset") return false;
  if (after == "soft_reset") {
    throw FatalError("The monitor does not talk to the chip's loader, so it cannot soft-reset (--after soft_reset). "
                     "Choose hard_reset or no_reset.");
  }
  throw FatalError(fmt::format("Unknown --after mode '{}'. Choose hard_reset or no_reset.", after));
}

class MonitorConsole;

// Engine text while the port opens: to standard error, or nowhere.
class OpeningText final : public OutputSink {
 public:
  OpeningText(MonitorConsole& console, bool shown) : _console(console), _shown(shown) {}
  void write(std::string_view text) override;
  void flush() override { std::fflush(stderr); }

 private:
  MonitorConsole& _console;
  bool _shown;
};

// Installs a sink for its life.
class ScopedSink {
 public:
  explicit ScopedSink(std::shared_ptr<OutputSink> sink) : _previous(output::install(std::move(sink))) {}
  ~ScopedSink() { output::install(std::move(_previous)); }
  ScopedSink(const ScopedSink&) = delete;
  ScopedSink& operator=(const ScopedSink&) = delete;

 private:
  std::shared_ptr<OutputSink> _previous;
};

// Board bytes to the output sink at once; the monitor's lines to standard error, on a line of
// their own even when the board's output stopped mid-line.
class MonitorConsole {
 public:
  void board_output(ByteView bytes) {
    output::write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    output::flush();
    _mid_line = bytes.back() != '\n';
  }

  void notice(const std::string& line) {
    start_error_line();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }

  // Before text on standard error: a new line if the board's output stopped mid-line.
  void start_error_line() {
    if (_mid_line) std::fputc('\n', stderr);
    _mid_line = false;
  }

  // Opens the port. What the port itself says while opening (a network port's warning) goes
  // to standard error the first time, and not again on reopening: standard output carries
  // the board's bytes alone.
  std::shared_ptr<SerialPort> open(const PortAccess& ports, const std::string& name) {
    output::flush();
    const ScopedSink opening(std::make_shared<OpeningText>(*this, !_opened));
    std::shared_ptr<SerialPort> port = ports.open(name);
    _opened = true;
    return port;
  }

 private:
  bool _mid_line = false;
  bool _opened = false;
};

void OpeningText::write(std::string_view text) {
  if (!_shown) return;
  _console.start_error_line();
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

void monitor(ParsedArgs& args, const PortAccess& ports) {
  MonitorSettings settings;
  settings.hard_reset = hard_reset_choice(args.after);
  settings.port = monitor_port(args, ports);
  settings.baud = args.monitor_baud.value_or(MONITOR_DEFAULT_BAUD);
  if (args.duration) settings.duration = duration_seconds(*args.duration);

  // With --no-input, standard input is never looked at and the terminal keeps its mode.
  std::optional<ConsoleInput> input;
  if (!args.no_input) input.emplace();
  MonitorConsole console;
  std::optional<RawConsole> raw;
  const MonitorIo io{
      .open = [&](const std::string& name) { return console.open(ports, name); },
      .input = input ? &*input : nullptr,
      .board_output = [&](ByteView bytes) { console.board_output(bytes); },
      .notice = [&](const std::string& line) { console.notice(line); },
      // Keys as typed once the monitor runs; the terminal is put back however it ends.
      .attached = [&] { if (input && input->interactive()) raw.emplace(0); },
  };
  output::flush();
  run_serial_monitor(settings, io);
}

}  // namespace tovask::operations
