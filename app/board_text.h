#pragma once
// The console sink while the monitor runs: the board's bytes, posted to the GUI thread and
// appended to the console as they come. A board ends its lines with "\r\n" and may send any
// byte: carriage returns and NUL bytes are left out, so no piece replaces the console's last
// line (the engine's progress-line rule is for the engine's own text) and none cuts the text.

#include <memory>
#include <string>
#include <string_view>

#include "engine/common/output_sink.h"

class wxTextCtrl;

namespace quenmar {

class GuiChannel;

// What of the board's bytes the console shows.
std::string board_console_text(std::string_view bytes);

class BoardText : public tovask::OutputSink {
 public:
  BoardText(wxTextCtrl* console_ctrl, std::shared_ptr<GuiChannel> channel)
      : _console(console_ctrl), _channel(std::move(channel)) {}

  void write(std::string_view bytes) override;
  void flush() override {}

  // GUI thread, once the monitor has ended: bytes still on their way are dropped, so none
  // lands after the window's own line that says so, or in the next job's console.
  void close() { *_open = false; }

 private:
  wxTextCtrl* _console;
  std::shared_ptr<GuiChannel> _channel;
  std::shared_ptr<bool> _open = std::make_shared<bool>(true);  // read and written on the GUI thread
};

}  // namespace quenmar
