#include "engine/cli/serial_monitor.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "engine/common/sleep.h"
#include "engine/common/stop_signal.h"
#include "engine/loader/reset_lines.h"

namespace tovask {
namespace {

using Clock = std::chrono::steady_clock;

// A write the port does not take within this long counts as a failed port.
constexpr double WRITE_TIMEOUT = 2.0;
constexpr std::size_t READ_CHUNK = 4096;

double seconds_since(Clock::time_point then) { return std::chrono::duration<double>(Clock::now() - then).count(); }

void close_quietly(const std::shared_ptr<SerialPort>& port) {
  if (!port) return;
  try {
    port->close();
  } catch (...) {
    // A port that is going away may fail to close; it is closed all the same.
  }
}

class MonitorRun {
 public:
  MonitorRun(const MonitorSettings& settings, const MonitorIo& io) : _settings(settings), _io(io) {}
  ~MonitorRun() { close_quietly(_port); }
  MonitorRun(const MonitorRun&) = delete;
  MonitorRun& operator=(const MonitorRun&) = delete;

  MonitorEnd run() {
    _port = open_port();
    _start = Clock::now();
    _io.notice(start_line());
    if (_settings.hard_reset) {
      try {
        _port->set_dtr(false);  // IO0 released: the chip starts its program, not its loader
        pulse_hard_reset(*_port);
      } catch (const SerialPortError& e) {
        // A port that fails here has gone away like one that fails later (a stop during the
        // pulse cuts a network port's wait for the server short: the loop then ends).
        port_failed(e);
      }
    }
    if (_io.attached) _io.attached();
    for (;;) {
      if (const std::optional<MonitorEnd> end = due_end()) return finish(*end);
      if (_port) {
        pump_port(slice());
      } else {
        try_reopen();
      }
      if (_input_open) {
        // With the port there, its read has paced the loop; without it the input does.
        if (const std::optional<MonitorEnd> end = pump_input(_port ? 0.0 : slice())) return finish(*end);
      } else if (!_port) {
        sleep_seconds(slice());
      }
    }
  }

 private:
  std::shared_ptr<SerialPort> open_port() {
    std::shared_ptr<SerialPort> port = _io.open(_settings.port);
    try {
      port->set_baudrate(_settings.baud);
      port->set_write_timeout(WRITE_TIMEOUT);
    } catch (...) {
      close_quietly(port);
      throw;
    }
    return port;
  }

  std::string start_line() const {
    std::string line = fmt::format("--- tovask monitor on {} at {} baud, {}", _settings.port, _settings.baud,
                                   _settings.hard_reset ? "board reset" : "attached without reset");
    const bool interactive = _io.input != nullptr && _io.input->interactive();
    if (interactive) line += "; Ctrl-] to quit";
    if (_io.input == nullptr) line += "; no input";
    if (_settings.duration) {
      line += fmt::format("; ends after {:g} s", *_settings.duration);
    } else if (_io.input == nullptr) {
      line += "; ends when stopped";
    } else if (!interactive) {
      line += "; ends at the end of input";
    }
    return line + " ---";
  }

  MonitorEnd finish(MonitorEnd end) {
    close_quietly(_port);
    _port.reset();
    switch (end) {
      case MonitorEnd::quit_key:
        _io.notice("--- tovask monitor ends: Ctrl-] ---");
        break;
      case MonitorEnd::duration:
        _io.notice(fmt::format("--- tovask monitor ends: {:g} s passed ---", _settings.duration.value_or(0)));
        break;
      case MonitorEnd::input_end:
        _io.notice("--- tovask monitor ends: end of input ---");
        break;
      case MonitorEnd::stopped:
        _io.notice("--- tovask monitor ends: stopped ---");
        break;
    }
    return end;
  }

  std::optional<MonitorEnd> due_end() const {
    if (stop_requested()) return MonitorEnd::stopped;
    if (_settings.duration && seconds_since(_start) >= *_settings.duration) return MonitorEnd::duration;
    if (!_settings.duration && _input_ended && seconds_since(*_input_ended) >= _settings.input_end_linger) {
      return MonitorEnd::input_end;
    }
    return std::nullopt;
  }

  // The next wait: a read slice, less when an end falls due sooner.
  double slice() const {
    double wait = _settings.read_slice;
    if (_settings.duration) wait = std::min(wait, *_settings.duration - seconds_since(_start));
    if (!_settings.duration && _input_ended) {
      wait = std::min(wait, _settings.input_end_linger - seconds_since(*_input_ended));
    }
    return std::max(wait, 0.0);
  }

  void pump_port(double wait) {
    try {
      _port->set_read_timeout(wait);
      const Bytes data = _port->read_some(READ_CHUNK);
      if (!data.empty()) _io.board_output(data);
    } catch (const SerialPortError& e) {
      port_failed(e);
    } catch (const std::system_error& e) {
      port_failed(e);
    }
  }

  std::optional<MonitorEnd> pump_input(double wait) {
    std::optional<Bytes> data = _io.input->read(wait);
    if (!data) {
      _input_open = false;
      _input_ended = Clock::now();
      return std::nullopt;
    }
    bool quit = false;
    if (_io.input->interactive()) {
      const auto key = std::find(data->begin(), data->end(), MONITOR_QUIT_KEY);
      quit = key != data->end();
      data->erase(key, data->end());
    }
    // What is typed while the port is away is dropped: it would reach a board that restarted.
    if (!data->empty() && _port) {
      try {
        _port->write(*data);
      } catch (const SerialPortError& e) {
        port_failed(e);
      } catch (const std::system_error& e) {
        port_failed(e);
      }
    }
    if (quit) return MonitorEnd::quit_key;
    return std::nullopt;
  }

  // A port that fails while in use has gone away (unplugged, its server closed). A failure
  // that a stop request caused is no such thing: the loop ends at its next check.
  void port_failed(const std::exception& error) {
    if (stop_requested()) return;
    close_quietly(_port);
    _port.reset();
    _io.notice(fmt::format("--- {} vanished; waiting for it to come back ({}) ---", _settings.port, error.what()));
    _next_reopen = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(_settings.reopen_interval));
  }

  void try_reopen() {
    if (Clock::now() < _next_reopen) return;
    try {
      _port = open_port();
    } catch (const SerialPortError&) {
    } catch (const std::system_error&) {
    }
    if (!_port) {
      _next_reopen = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(_settings.reopen_interval));
      return;
    }
    _io.notice(fmt::format("--- {} is back ---", _settings.port));
  }

  const MonitorSettings& _settings;
  const MonitorIo& _io;
  Clock::time_point _start;
  std::shared_ptr<SerialPort> _port;
  Clock::time_point _next_reopen;
  bool _input_open = _io.input != nullptr;
  std::optional<Clock::time_point> _input_ended;
};

}  // namespace

MonitorEnd run_serial_monitor(const MonitorSettings& settings, const MonitorIo& io) {
  MonitorRun run(settings, io);
  return run.run();
}

}  // namespace tovask
