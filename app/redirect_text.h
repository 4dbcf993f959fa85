#pragma once
// The console sink: everything printed through the process-wide output stream, by any thread,
// is posted to the GUI thread and applied to the console there, a piece that begins with a
// carriage return replacing the console's last line.

#include <functional>
#include <memory>
#include <string_view>

#include "engine/common/output_sink.h"

class wxTextCtrl;

namespace quenmar {

class GuiChannel;

class RedirectText : public tovask::OutputSink {
 public:
  // `on_progress` (GUI thread) receives the engine's progress events, in order with the text.
  RedirectText(wxTextCtrl* console_ctrl, std::shared_ptr<GuiChannel> channel,
               std::function<void(const tovask::ProgressEvent&)> on_progress = {})
      : _console(console_ctrl), _channel(std::move(channel)), _on_progress(std::move(on_progress)) {}

  void write(std::string_view text) override;
  void flush() override {}
  void progress(const tovask::ProgressEvent& event) override;

  // GUI thread: applies one piece to a console control.
  static void apply(wxTextCtrl* console, std::string_view piece);

 private:
  wxTextCtrl* _console;
  std::shared_ptr<GuiChannel> _channel;
  std::function<void(const tovask::ProgressEvent&)> _on_progress;
};

}  // namespace quenmar
