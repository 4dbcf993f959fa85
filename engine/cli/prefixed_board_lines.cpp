/*
 * Gives each board attempt its own sink, which assembles written characters into lines and hands
 * each complete line to one SharedOutput. SharedOutput writes "[port] text" under a single mutex,
 * so lines from boards running at once never interleave. PrefixedBoardLines adds its own prefixed
 * lines for retries, results and lost ports, and writes status text without a prefix, skipping a
 * status equal to the last one.
 */
#include "engine/cli/prefixed_board_lines.h"

#include <mutex>

#include <fmt/format.h>

namespace tovask {

namespace {

// Whole lines reach the shared output one at a time.
struct SharedOutput {
  std::shared_ptr<OutputSink> out;
  std::mutex mutex;

  void line(const std::string& port, const std::string& text) {
    const std::lock_guard lock(mutex);
    out->write(fmt::format("[{}] {}\n", port, text));
    out->flush();
  }
};

class PrefixedSink final : public OutputSink {
 public:
  PrefixedSink(std::shared_ptr<SharedOutput> shared, std::string port)
      : _shared(std::move(shared)), _port(std::move(port)) {}
  // A partial line still pending when the sink is destroyed is printed rather than lost.
  ~PrefixedSink() override { end_line(); }

  void write(std::string_view text) override {
    // This mutex guards only _pending; the shared mutex is taken separately inside line(), always
    // after this one.
    const std::lock_guard lock(_mutex);
    for (const char c : text) {
      if (c == '\n') {
        end_line();
      } else if (c == '\r') {
        // Example: "Writing at 0x1000\rWriting at 0x2000\n" prints one line, "[port] Writing at
        // 0x2000".
        _pending.clear();  // the piece that follows replaces what the line held
      } else if (c == '\b') {
        if (!_pending.empty()) _pending.pop_back();
      } else {
        _pending += c;
      }
    }
  }
  // Nothing is buffered for flushing: text leaves only as whole lines, at a newline or on
  // destruction.
  void flush() override {}

 private:
  void end_line() {
    // An empty line is never printed, so blank lines and a bare "\r\n" produce no output.
    if (!_pending.empty()) _shared->line(_port, _pending);
    _pending.clear();
  }

  std::shared_ptr<SharedOutput> _shared;
  std::string _port;
  std::mutex _mutex;
  std::string _pending;
};

class PrefixedBoardLines final : public BoardLines {
 public:
  explicit PrefixedBoardLines(std::shared_ptr<OutputSink> out) : _shared(std::make_shared<SharedOutput>()) {
    _shared->out = std::move(out);
  }

  std::shared_ptr<OutputSink> attempt_started(const std::string& port, unsigned attempt, unsigned attempts) override {
    // The first attempt is not announced; later ones name their number out of the total.
    if (attempt > 1) _shared->line(port, fmt::format("Trying again (attempt {} of {})...", attempt, attempts));
    return std::make_shared<PrefixedSink>(_shared, port);
  }

  void attempt_ended(const std::string& port, const JobResult& result, bool /*last*/) override {
    if (result.ok()) {
      _shared->line(port, fmt::format("Done in {:.1f} seconds.", result.seconds));
    } else {
      _shared->line(port, fmt::format("A fatal error occurred: {}", *result.error));
    }
  }

  void board_gone(const std::string& port) override { _shared->line(port, "Port gone."); }

  void status(const std::string& text) override {
    // A status identical to the previous one is dropped, so repeated updates print once.
    if (text == _last_status) return;
    _last_status = text;
    const std::lock_guard lock(_shared->mutex);
    _shared->out->write(text + "\n");
    _shared->out->flush();
  }

  void finish() override {}

 private:
  std::shared_ptr<SharedOutput> _shared;
  std::string _last_status;
};

}  // namespace

std::unique_ptr<BoardLines> make_prefixed_board_lines(std::shared_ptr<OutputSink> out) {
  return std::make_unique<PrefixedBoardLines>(std::move(out));
}

}  // namespace tovask
