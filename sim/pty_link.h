#pragma once
// The board's end of the serial link: the master side of a pseudo-terminal. A pty carries
// no DTR or RTS, so the host closing its end stands for the reset line. With pacing on,
// bytes take as long as they would on a UART at the current baud rate (10 bits per byte).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/common/bytes.h"

namespace tovask::sim {

class PtyLink {
 public:
  enum class Event { data, hangup, idle, stop };

  // Opens the master, sets the line raw at 115200 baud. Throws std::runtime_error.
  explicit PtyLink(bool pace);
  ~PtyLink();
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  const std::string& slave_path() const { return _slave_path; }

  // Waits up to `seconds` for bytes from the host, the host closing its end, or a stop.
  Event wait(double seconds);
  // Whatever the host has sent (paced: returned once it would have arrived). Empty after
  // a hang-up, which hung_up() then reports.
  Bytes read();
  bool hung_up() const { return _hung_up; }
  // After a hang-up: waits until the host opens its end again. False on a stop.
  bool wait_for_host();

  // False when the host hung up or a stop came before everything was written.
  bool write(ByteView bytes);
  // Sleeps, waking early (false) on a hang-up or a stop.
  bool pause(double seconds);

  void set_baud(std::uint32_t baud) { _baud = baud; }
  std::uint32_t baud() const { return _baud; }
  bool paced() const { return _pace; }
  // The rate the host has set on its end, where the system tells.
  std::optional<std::uint32_t> host_baud() const;

 private:
  using Clock = std::chrono::steady_clock;
  double _byte_seconds() const { return 10.0 / _baud; }
  bool _pause_until(Clock::time_point until);
  // Polls the master and the stop pipe; returns the master's revents (0 on time-out, -1 on stop).
  int _poll(short events, int timeout_ms);
  // Sleeps up to ms milliseconds, less when a stop comes.
  static void _nap(int ms);

  int _master = -1;
  std::string _slave_path;
  bool _pace;
  bool _hung_up = false;
  std::uint32_t _baud = 115200;
  Clock::time_point _rx_done{};
  Clock::time_point _tx_done{};
};

}  // namespace tovask::sim
