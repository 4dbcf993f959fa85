/*
 * Draws one status line per serial port on a terminal, redrawn in place by a background thread.
 * LiveBoardLines and each attempt's LineSink change the lines only through the shared Screen. The
 * Screen's mutex guards the lines, the index from port to line, the status text and the dirty
 * flag. The thread redraws at most every 100 ms, and only when something changed. finish stops the
 * thread and draws a final frame, and calling it again does nothing.
 */
#include "engine/cli/live_board_lines.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace tovask {
namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
constexpr const char* GREEN = "\x1b[32m";
constexpr const char* RED = "\x1b[31m";
constexpr const char* PLAIN = "\x1b[0m";

// One board's row. colour stays null while the board is still at work or will be tried again.
struct Line {
  std::string port;
  std::string chip;
  std::string mac;
  std::string state = "starting";
  const char* colour = nullptr;
};

// The lines and their redrawing, shared with the boards' sinks.
class Screen {
 public:
  Screen(std::shared_ptr<OutputSink> out, std::function<int()> columns)
      : _out(std::move(out)), _columns(std::move(columns)), _thread([this] { redraw_loop(); }) {}
  ~Screen() { finish(); }

  // A port seen for the first time gets a new row at the bottom, in state "starting", before the
  // edit is applied.
  void change(const std::string& port, const std::function<void(Line&)>& edit) {
    const std::lock_guard lock(_mutex);
    auto it = _index.find(port);
    if (it == _index.end()) {
      _lines.push_back(Line{.port = port});
      it = _index.emplace(port, _lines.size() - 1).first;
    }
    edit(_lines[it->second]);
    _dirty = true;
  }

  void remove(const std::string& port) {
    const std::lock_guard lock(_mutex);
    const auto it = _index.find(port);
    if (it == _index.end()) return;
    // Erasing shifts every later row up by one, so the whole index is rebuilt from the new
    // positions.
    _lines.erase(_lines.begin() + static_cast<std::ptrdiff_t>(it->second));
    _index.clear();
    for (std::size_t i = 0; i < _lines.size(); ++i) _index.emplace(_lines[i].port, i);
    _dirty = true;
  }

  void status(const std::string& text) {
    const std::lock_guard lock(_mutex);
    if (_status == text) return;
    _status = text;
    _dirty = true;
  }

  void finish() {
    {
      const std::lock_guard lock(_mutex);
      if (_finished) return;
      _finished = true;
    }
    _wake.notify_all();
    // Joining before the final draw makes sure the thread's last frame cannot land after this one.
    _thread.join();
    const std::lock_guard lock(_mutex);
    draw();
  }

 private:
  void redraw_loop() {
    std::unique_lock lock(_mutex);
    while (!_finished) {
      if (_dirty) draw();
      // The predicate lets finish wake the wait at once instead of after the full interval.
      _wake.wait_for(lock, REDRAW_INTERVAL, [this] { return _finished; });
    }
  }

  // Moves up over what was drawn last time and draws every line again, each cut to the
  // terminal's width so that none wraps (a wrapped line would throw the count off).
  void draw() {
    // Keeps one column spare, with a floor of 19: a terminal 80 wide gives 79, and one 10 wide
    // gives 19. Port names are padded to the longest one, at least 4 characters.
    const auto width = static_cast<std::size_t>(std::max(20, _columns()) - 1);
    std::size_t port_width = 4;
    for (const Line& line : _lines) port_width = std::max(port_width, line.port.size());
    std::string frame;
    // Moves the cursor up by the number of rows drawn last time, back to the first row.
    if (_drawn > 0) frame += fmt::format("\r\x1b[{}A", _drawn);
    const auto put = [&](std::string text, const char* colour) {
      // Line breaks and tabs become spaces, because any of them would move the cursor and break
      // the row count.
      std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
      if (text.size() > width) text.resize(width);
      frame += "\r";
      frame += colour ? colour + text + PLAIN : text;
      frame += "\x1b[K\n";
    };
    for (const Line& line : _lines) {
      put(fmt::format("{:<{}}  {:<8}  {:<17}  {}", line.port, port_width, line.chip.empty() ? "-" : line.chip,
                      line.mac.empty() ? "-" : line.mac, line.state),
          line.colour);
    }
    std::size_t drawn = _lines.size();
    if (!_status.empty()) {
      put(_status, nullptr);
      ++drawn;
    }
    // Lines left over from a longer frame are cleared.
    for (std::size_t i = drawn; i < _drawn; ++i) frame += "\r\x1b[K\n";
    // Drawing 3 rows over a frame of 5 clears two rows and then moves up 2. The cursor ends right
    // below the 3 rows, so _drawn is correct for the next frame.
    if (_drawn > drawn) frame += fmt::format("\x1b[{}A", _drawn - drawn);
    _drawn = drawn;
    _dirty = false;
    _out->write(frame);
    _out->flush();
  }

  std::shared_ptr<OutputSink> _out;
  std::function<int()> _columns;
  std::mutex _mutex;
  std::condition_variable _wake;
  std::vector<Line> _lines;
  std::map<std::string, std::size_t> _index;
  std::string _status;
  std::size_t _drawn = 0;
  bool _dirty = false;
  bool _finished = false;
  std::thread _thread;  // last: starts once everything it uses is there
};

// One attempt's sink: the text is left out (the line and the summary say what matters);
// progress and the record move the board's line.
class LineSink final : public OutputSink {
 public:
  LineSink(std::shared_ptr<Screen> screen, std::string port, std::string prefix)
      : _screen(std::move(screen)), _port(std::move(port)), _prefix(std::move(prefix)) {}

  void write(std::string_view) override {}
  void flush() override {}
  void progress(const ProgressEvent& event) override {
    _screen->change(_port, [&](Line& line) { line.state = _prefix + stage_text(event); });
  }
  void job_updated(const JobResult& result) override {
    _screen->change(_port, [&](Line& line) {
      if (!result.chip_name.empty()) line.chip = result.chip_name;
      if (!result.mac.empty()) line.mac = result.mac;
    });
  }

 private:
  std::shared_ptr<Screen> _screen;
  std::string _port;
  std::string _prefix;
};

class LiveBoardLines final : public BoardLines {
 public:
  LiveBoardLines(std::shared_ptr<OutputSink> out, std::function<int()> columns)
      : _screen(std::make_shared<Screen>(std::move(out), std::move(columns))) {}
  ~LiveBoardLines() override { _screen->finish(); }

  std::shared_ptr<OutputSink> attempt_started(const std::string& port, unsigned attempt, unsigned attempts) override {
    // Only retries get a prefix: attempt 2 of 3 reads "attempt 2 of 3: connecting". The colour of
    // an earlier failure is cleared.
    const std::string prefix = attempt > 1 ? fmt::format("attempt {} of {}: ", attempt, attempts) : "";
    _screen->change(port, [&](Line& line) {
      line.state = prefix + "connecting";
      line.colour = nullptr;
    });
    // The sink holds its own share of the Screen, so its edits always reach a Screen that is still
    // alive.
    return std::make_shared<LineSink>(_screen, port, prefix);
  }

  void attempt_ended(const std::string& port, const JobResult& result, bool last) override {
    _screen->change(port, [&](Line& line) {
      if (result.ok()) {
        // A success shows in green, for example 12.34 seconds as "done in 12.3 s". A failure turns
        // red only on the last attempt.
        line.state = fmt::format("done in {:.1f} s", result.seconds);
        line.colour = GREEN;
      } else {
        line.state = fmt::format("{}: {}", last ? "FAILED" : "failed, trying again", *result.error);
        line.colour = last ? RED : nullptr;
      }
    });
  }

  void board_added(const std::string& port) override {
    _screen->change(port, [](Line& line) { line.state = "waiting"; });
  }
  void board_gone(const std::string& port) override { _screen->remove(port); }
  void status(const std::string& text) override { _screen->status(text); }
  void finish() override { _screen->finish(); }

 private:
  std::shared_ptr<Screen> _screen;
};

}  // namespace

std::unique_ptr<BoardLines> make_live_board_lines(std::shared_ptr<OutputSink> out, std::function<int()> columns) {
  return std::make_unique<LiveBoardLines>(std::move(out), std::move(columns));
}

}  // namespace tovask
