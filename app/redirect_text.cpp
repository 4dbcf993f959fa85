#include "app/redirect_text.h"

#include <string>

#include <wx/textctrl.h>

#include "app/console_text.h"
#include "app/gui_channel.h"

namespace quenmar {

void RedirectText::write(std::string_view text) {
  if (text.empty()) return;
  _channel->post([console = _console, piece = std::string(text)] { apply(console, piece); });
}

void RedirectText::progress(const tovask::ProgressEvent& event) {
  if (_on_progress) _channel->post([on_progress = _on_progress, event] { on_progress(event); });
}

void RedirectText::apply(wxTextCtrl* console, std::string_view piece) {
  // The engine prints UTF-8 (file names may hold any character); a piece that is not valid
  // UTF-8 is shown byte for byte rather than dropped.
  wxString wide = wxString::FromUTF8(piece.data(), piece.size());
  if (wide.empty() && !piece.empty()) wide = wxString::From8BitData(piece.data(), piece.size());
  std::wstring added = wide.ToStdWstring();

  if (added.empty() || added.front() != L'\r') {
    console->AppendText(wide);
    return;
  }
  std::wstring current = console->GetValue().ToStdWstring();
  ConsoleEdit<wchar_t> edit = console_edit<wchar_t>(current, added);
  console->Replace(static_cast<long>(edit.keep), console->GetLastPosition(), wxString(std::wstring(edit.append)));
  console->ShowPosition(console->GetLastPosition());
}

}  // namespace quenmar
