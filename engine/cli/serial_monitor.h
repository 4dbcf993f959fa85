#pragma once
// The serial monitor: what the board prints goes out byte for byte as it arrives, and what
// the user sends goes to the board. No loader is involved: the port is opened at the
// monitor's rate, the board is reset into its program (or left alone) and the bytes flow.
//
// When it ends:
//   - Ctrl-] (0x1D) typed at a terminal (an interactive input) ends it; it is not sent. From
//     an input that is no terminal, 0x1D is a byte like any other.
//   - With a duration, it ends when that time has passed since the port was opened, whatever
//     else happens.
//   - When the input ends, nothing more is sent. Without a duration the monitor then ends
//     once the board has had INPUT_END_LINGER seconds to answer what was sent last; with one
//     it goes on until the duration has passed (so `</dev/null --duration 5` watches 5 s).
//   - A stop request (Ctrl-C, SIGTERM, the job's stop signal) ends it.
//   - Without an input (a front end that has none to give), nothing is sent and only the
//     duration or a stop ends it.
// All of these are normal ends. A port that fails while the monitor runs (a USB adapter
// unplugged, EIO/ENXIO, a network peer that closed) is no end either: the monitor says so,
// tries to open it again every `reopen_interval` seconds and goes on once it is back.
// Only a port that cannot be opened, or set to the rate, at the start is an error
// (SerialPortError).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/common/bytes.h"
#include "engine/platform/serial_port.h"

namespace tovask {

inline constexpr std::uint8_t MONITOR_QUIT_KEY = 0x1D;  // Ctrl-]
inline constexpr std::uint32_t MONITOR_DEFAULT_BAUD = 115200;

struct MonitorSettings {
  static constexpr double INPUT_END_LINGER = 1.0;

  std::string port;
  std::uint32_t baud = MONITOR_DEFAULT_BAUD;
  bool hard_reset = true;  // false: attach without touching the reset lines
  std::optional<double> duration;  // seconds; none: until another end
  double read_slice = 0.05;        // the longest single wait on the port or the input
  double reopen_interval = 0.25;   // between attempts to open a port that went away
  double input_end_linger = INPUT_END_LINGER;
};

// What the user sends to the board.
class MonitorInput {
 public:
  virtual ~MonitorInput() = default;
  // The user at a terminal: Ctrl-] ends the monitor.
  virtual bool interactive() const = 0;
  // What has arrived, waiting up to `seconds` for the first byte: empty when nothing came,
  // std::nullopt once the input has ended (it is not read again after that).
  virtual std::optional<Bytes> read(double seconds) = 0;
};

struct MonitorIo {
  // Opens the port by name (also to open it again after it went away).
  std::function<std::shared_ptr<SerialPort>(const std::string& name)> open;
  // What the user sends; nullptr: nothing is sent.
  MonitorInput* input = nullptr;
  // Every byte the board sends, as it arrives.
  std::function<void(ByteView bytes)> board_output;
  // The monitor's own lines ("--- ... ---"), without a newline.
  std::function<void(const std::string& line)> notice;
  // Once the port is open and the board reset, before the bytes flow (may be empty).
  std::function<void()> attached;
};

enum class MonitorEnd { quit_key, duration, input_end, stopped };

MonitorEnd run_serial_monitor(const MonitorSettings& settings, const MonitorIo& io);

}  // namespace tovask
