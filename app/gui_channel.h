#pragma once
// The one road from worker threads to the GUI thread: calls posted to the main window, run on
// the GUI thread in posting order. Once the window is gone, posted calls are dropped, so a job
// that outlives its window never touches freed controls.

#include <functional>
#include <memory>
#include <mutex>

class wxEvtHandler;

namespace quenmar {

class GuiChannel {
 public:
  explicit GuiChannel(wxEvtHandler* target) : _target(target) {}

  // Any thread. Never blocks on the GUI.
  void post(std::function<void()> call);

  // GUI thread, while the target is being destroyed: later posts are dropped.
  void detach();

 private:
  std::mutex _mutex;
  wxEvtHandler* _target;
};

}  // namespace quenmar
