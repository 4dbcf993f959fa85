/*
 * RedirectText collects the engine's text, progress events and job records from any thread and
 * posts them to the GUI thread through the shared GuiChannel. A lone progress line is kept in
 * `_held` under the mutex rather than posted, and the next piece, the next event or release_held
 * takes it out. The held line and whatever released it go into one posted task, so the console
 * receives them together and in order. apply then either appends a piece or lets console_edit
 * rewrite the console's tail.
 */
#include "app/redirect_text.h"

#include <string>
#include <utility>

#include <wx/textctrl.h>

#include "app/console_text.h"
#include "app/gui_channel.h"

namespace quenmar {
namespace {

// Callers must pass a non-empty piece, since front() is read unchecked. For example, "\rWriting at
// 0x1000 (5 %)" counts, while "\rdone\n" does not and is shown at once.
bool is_progress_line(std::string_view piece) {
  return piece.front() == '\r' && piece.find('\n') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> RedirectText::take_held() {
  std::lock_guard lock(_mutex);
  return std::exchange(_held, std::nullopt);
}

void RedirectText::write(std::string_view text) {
  if (text.empty()) return;
  std::optional<std::string> held;
  {
    std::lock_guard lock(_mutex);
    if (is_progress_line(text)) {
      _held = std::string(text);
      return;
    }
    // The held line is taken under the same lock that stores new ones, so a line and the piece
    // after it can never be split across two tasks.
    held = std::exchange(_held, std::nullopt);
  }
  _channel->post([console = _console, held = std::move(held), piece = std::string(text)] {
    if (held) apply(console, *held);
    apply(console, piece);
  });
}

void RedirectText::progress(const tovask::ProgressEvent& event) {
  std::optional<std::string> held = take_held();
  // With no held line and no progress callback, posting would queue a task that does nothing.
  if (!held && !_on_progress) return;
  _channel->post([console = _console, held = std::move(held), on_progress = _on_progress, event] {
    if (held) apply(console, *held);
    if (on_progress) on_progress(event);
  });
}

void RedirectText::job_updated(const tovask::JobResult& result) {
  if (!_on_record) return;
  _channel->post([on_record = _on_record, result] { on_record(result); });
}

void RedirectText::release_held() {
  if (std::optional<std::string> held = take_held()) apply(_console, *held);
}

void RedirectText::apply(wxTextCtrl* console, std::string_view piece) {
  // The engine prints UTF-8 (file names may hold any character); a piece that is not valid
  // UTF-8 is shown byte for byte rather than dropped.
  wxString wide = wxString::FromUTF8(piece.data(), piece.size());
  // FromUTF8 gives an empty string for invalid UTF-8, so a non-empty piece that comes back empty
  // is taken as raw bytes instead.
  if (wide.empty() && !piece.empty()) wide = wxString::From8BitData(piece.data(), piece.size());
  std::wstring added = wide.ToStdWstring();

  // Only a piece that begins with a carriage return rewrites the console; everything else is plain
  // appended text.
  if (added.empty() || added.front() != L'\r') {
    console->AppendText(wide);
    return;
  }
  std::wstring current = console->GetValue().ToStdWstring();
  ConsoleEdit<wchar_t> edit = console_edit<wchar_t>(current, added);
  // Everything from `edit.keep` to the end of the console is replaced by `edit.append`, so the
  // rest of the console stays untouched.
  console->Replace(static_cast<long>(edit.keep), console->GetLastPosition(), wxString(std::wstring(edit.append)));
  console->ShowPosition(console->GetLastPosition());
}

}  // namespace quenmar
