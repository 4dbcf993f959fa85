/*
 * Strips the board's bytes for the console and posts the rest to the GUI thread.
 */
#include "app/board_text.h"

#include <wx/textctrl.h>

#include "app/gui_channel.h"
#include "app/redirect_text.h"

namespace quenmar {

std::string board_console_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes)
    if (c != '\r' && c != '\0') text += c;
  return text;
}

void BoardText::write(std::string_view bytes) {
  std::string text = board_console_text(bytes);
  if (text.empty()) return;
  // The task holds its own copy of the flag's shared_ptr, so close() still reaches tasks already
  // queued.
  _channel->post([console = _console, open = _open, text = std::move(text)] {
    if (*open) RedirectText::apply(console, text);
  });
}

}  // namespace quenmar
