#pragma once
// The production window's bookkeeping, free of any GUI: which ports the Ports field names, and
// which boards get a job or lose their tile as ports come and go.
//
// A board gets the job once per appearance: a port that has a tile (its job running or ended)
// gets no second job while it stays; its tile goes once its job has ended and the port is gone,
// and when the port comes back it is a new board.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace quenmar {

// The Ports field's default: every USB serial adapter and every USB CDC port.
inline constexpr const char* DEFAULT_PRODUCTION_PORTS = "/dev/ttyUSB* /dev/ttyACM*";

// The names and shell patterns of the Ports field, split at blanks, in the order typed.
std::vector<std::string> port_words(const std::string& text);

class BoardRoster {
 public:
  struct Changes {
    std::vector<std::string> started;  // new boards, in the order listed: each gets a job and a tile
    std::vector<std::string> gone;     // boards whose job has ended and whose port is gone: their tile goes
  };

  // One look at the ports there now (`present`, as the patterns expand).
  Changes poll(const std::vector<std::string>& present);

  // The board's job has ended (ok or not); `ok` says which.
  void job_ended(const std::string& port, bool ok);

  bool has(const std::string& port) const { return _boards.contains(port); }
  bool running(const std::string& port) const;
  std::size_t running_count() const;
  // Jobs that ended since the roster was made, those that succeeded and those that failed;
  // boards whose tile went still count.
  std::size_t done_count() const { return _done; }
  std::size_t failed_count() const { return _failed; }

  // Forgets every board and count (a new run).
  void clear();

 private:
  std::map<std::string, bool> _boards;  // port -> its job is still running
  std::size_t _done = 0;
  std::size_t _failed = 0;
};

// The window's line about the run: "3 boards: 1 running, 1 done, 1 failed".
std::string roster_summary(const BoardRoster& roster, std::size_t boards_shown);

}  // namespace quenmar
