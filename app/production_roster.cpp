/*
 * Tracks the boards seen on each port across polls and counts how their jobs ended; also splits
 * the Ports text and words the summary line. poll adds unseen ports as running and drops boards
 * that have ended and whose port is absent. Only job_ended moves a board from running to ended, so
 * a port present in every poll never gets a second job.
 */
#include "app/production_roster.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace quenmar {

std::vector<std::string> port_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  // Extraction with >> skips any run of whitespace: "a  b\tc" gives three words, and blank text
  // gives none.
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

BoardRoster::Changes BoardRoster::poll(const std::vector<std::string>& present) {
  Changes changes;
  const std::set<std::string> now(present.begin(), present.end());
  for (const std::string& port : present) {
    // A known port, running or ended, is skipped; a port listed twice in present also starts only
    // once.
    if (_boards.contains(port)) continue;
    _boards.emplace(port, true);
    changes.started.push_back(port);
  }
  for (auto it = _boards.begin(); it != _boards.end();) {
    // A running board stays even when its port has vanished; it can only go in a poll after
    // job_ended.
    if (!it->second && !now.contains(it->first)) {
      changes.gone.push_back(it->first);
      it = _boards.erase(it);
    } else {
      ++it;
    }
  }
  return changes;
}

void BoardRoster::job_ended(const std::string& port, bool ok) {
  auto it = _boards.find(port);
  // Unknown ports and boards already ended are ignored, so a repeated call is counted once.
  if (it == _boards.end() || !it->second) return;
  it->second = false;
  ++(ok ? _done : _failed);
}

bool BoardRoster::running(const std::string& port) const {
  auto it = _boards.find(port);
  return it != _boards.end() && it->second;
}

std::size_t BoardRoster::running_count() const {
  return static_cast<std::size_t>(std::count_if(_boards.begin(), _boards.end(), [](const auto& b) { return b.second; }));
}

void BoardRoster::clear() {
  _boards.clear();
  _done = 0;
  _failed = 0;
}

std::string roster_summary(const BoardRoster& roster, std::size_t boards_shown) {
  std::ostringstream text;
  // Example: three tiles, one of each kind, give "3 boards: 1 running, 1 done, 1 failed"; a single
  // tile gives "1 board: ...".
  text << boards_shown << (boards_shown == 1 ? " board: " : " boards: ") << roster.running_count() << " running, "
       << roster.done_count() << " done, " << roster.failed_count() << " failed";
  return text.str();
}

}  // namespace quenmar
