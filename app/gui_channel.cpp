/*
 * Forwards calls to the window's event handler under one mutex, so detach never races a post.
 */
#include "app/gui_channel.h"

#include <wx/event.h>

namespace quenmar {

void GuiChannel::post(std::function<void()> call) {
  std::lock_guard lock(_mutex);
  if (_target) _target->CallAfter(std::move(call));
}

void GuiChannel::detach() {
  std::lock_guard lock(_mutex);
  _target = nullptr;
}

}  // namespace quenmar
