#pragma once
// The splash screen: shows the splash picture for 2500 ms and builds the main window after
// 2000 ms, or at once when it is closed earlier; the main window is built exactly once.

#include <functional>

#include <wx/splash.h>
#include <wx/timer.h>

namespace quenmar {

class MySplashScreen : public wxSplashScreen {
 public:
  // `show_main` builds and shows the main window (a QuenmarFlasher by default).
  explicit MySplashScreen(std::function<void()> show_main = {});

 private:
  void _on_close(wxCloseEvent& event);
  void _on_timer(wxTimerEvent& event);
  void _show_main();

  std::function<void()> _build_main;
  wxTimer _delay;
};

}  // namespace quenmar
