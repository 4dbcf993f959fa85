/*
 * The one-shot timer builds the main window after 2000 ms. A close, whether from the user or from
 * the 2500 ms timeout, hides the splash. If the timer is still pending, the close stops it and
 * builds the main window itself. Only one of the two paths can therefore build it.
 */
#include "app/splash_screen.h"

#include "app/app_constants.h"
#include "app/main_window.h"
#include "app/pictures.h"

namespace quenmar {

MySplashScreen::MySplashScreen(std::function<void()> show_main)
    : wxSplashScreen(picture_bitmap(Picture::splash), wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, 2500, nullptr,
                     wxID_ANY),
      _build_main(std::move(show_main)),
      _delay(this) {
  Bind(wxEVT_CLOSE_WINDOW, &MySplashScreen::_on_close, this);
  Bind(wxEVT_TIMER, &MySplashScreen::_on_timer, this, _delay.GetId());
  _delay.StartOnce(2000);
}

void MySplashScreen::_on_close(wxCloseEvent& event) {
  // Skip lets the default close handling go on and destroy the splash.
  event.Skip();
  Hide();
  if (_delay.IsRunning()) {
    _delay.Stop();
    _show_main();
  }
}

void MySplashScreen::_on_timer(wxTimerEvent&) { _show_main(); }

void MySplashScreen::_show_main() {
  // An injected builder, as tests may pass, takes the place of the default window.
  if (_build_main) {
    _build_main();
    return;
  }
  new QuenmarFlasher(nullptr, wxString::FromUTF8(APP_NAME.data(), APP_NAME.size()));
}

}  // namespace quenmar
