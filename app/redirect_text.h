#pragma once
// The console sink: everything printed through the process-wide output stream, by any thread,
// is posted to the GUI thread and applied to the console there, a piece that begins with a
// carriage return replacing the console's last line.
//
// The console's progress line follows the progress events. A job prints the line for a block
// ("\rWriting at 0x... (n %)") before it sends the block, and its event once the chip has
// acknowledged it; shown at once, the line would run a block ahead of the bar. So a progress
// line (a piece that begins with a carriage return and holds no newline) is held back until
// the next event, which brings it along, or the next other piece; a newer progress line
// replaces a held one, as it would replace it in the console. The console, the bar and the
// status bar then change together and show the same figure.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/common/job_result.h"
#include "engine/common/output_sink.h"

class wxTextCtrl;

namespace quenmar {

class GuiChannel;

class RedirectText : public tovask::OutputSink {
 public:
  // `on_progress` (GUI thread) receives the engine's progress events, in order with the text;
  // `on_record` (GUI thread) the job's typed record after each change.
  RedirectText(wxTextCtrl* console_ctrl, std::shared_ptr<GuiChannel> channel,
               std::function<void(const tovask::ProgressEvent&)> on_progress = {},
               std::function<void(const tovask::JobResult&)> on_record = {})
      : _console(console_ctrl),
        _channel(std::move(channel)),
        _on_progress(std::move(on_progress)),
        _on_record(std::move(on_record)) {}

  void write(std::string_view text) override;
  void flush() override {}
  void progress(const tovask::ProgressEvent& event) override;
  void job_updated(const tovask::JobResult& result) override;

  // GUI thread: applies a progress line still held back (a job that failed between a line
  // and its event), so what the window adds next comes after it.
  void release_held();

  // GUI thread: applies one piece to a console control.
  static void apply(wxTextCtrl* console, std::string_view piece);

 private:
  std::optional<std::string> take_held();

  wxTextCtrl* _console;
  std::shared_ptr<GuiChannel> _channel;
  std::function<void(const tovask::ProgressEvent&)> _on_progress;
  std::function<void(const tovask::JobResult&)> _on_record;
  std::mutex _mutex;
  std::optional<std::string> _held;
};

}  // namespace quenmar
