#pragma once
// The board's end of the serial link: the master side of a pseudo-terminal. A pty carries
// no DTR or RTS, so the host closing its end stands for the reset line (seen through file
// notifications where the system has them, else through the master's hang-up state). With
// pacing on, bytes take as long as they would on a UART at the current baud rate
// (10 bits per byte).

#include <chrono>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/common/bytes.h"
#include "sim/host_session_watch.h"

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
  // The host has its end open (always true where the system gives no notifications).
  bool host_present() const { return !_hung_up && _host_present(); }
  // After a hang-up: waits until the host opens its end again. False on a stop.
  bool wait_for_host();

  // False when the host hung up or a stop came before everything was written.
  bool write(ByteView bytes);
  // Sleeps, waking early (false) on a hang-up or a stop.
  bool pause(double seconds);

  // Paced links normally make bytes take their line time here, both ways; an end that
  // spends that time itself (the emulated chip's UART) turns this off.
  void set_line_paced(bool paced) { _line_pace = paced && _pace; }
  void set_baud(std::uint32_t baud) { _baud = baud; }
  std::uint32_t baud() const { return _baud; }
  bool paced() const { return _pace; }
  // Bytes that crossed the line since the board started: from the host, and to it.
  std::uint64_t received_bytes() const { return _received; }
  std::uint64_t sent_bytes() const { return _sent; }
  // The rate the host has set on its end, where the system tells.
  std::optional<std::uint32_t> host_baud() const;

 private:
  using Clock = std::chrono::steady_clock;
  double _byte_seconds() const { return 10.0 / _baud; }
  bool _pause_until(Clock::time_point until);
  // Polls the master (while a host is there), the notifications and the stop pipe; returns
  // the master's revents (0 when nothing came for it, -1 on a stop) after noting hang-ups.
  int _poll(short events, int timeout_ms);
  bool _host_present() const { return !_watch->available() || _watch->host_present(); }
  void _note_hangups(int master_revents);
  // Sleeps up to ms milliseconds, less when a stop comes.
  static void _nap(int ms);
  void _discard_input();

  int _master = -1;
  std::string _slave_path;
  std::unique_ptr<HostSessionWatch> _watch;
  bool _pace;
  bool _line_pace;
  bool _hung_up = false;
  bool _output_stalled = false;
  std::uint32_t _baud = 115200;
  Clock::time_point _rx_done{};
  Clock::time_point _tx_done{};
  std::uint64_t _received = 0;
  std::uint64_t _sent = 0;
};

}  // namespace tovask::sim
