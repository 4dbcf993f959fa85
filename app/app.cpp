/*
 * Starts the application: it sets a macOS window option and the app name, then shows the splash
 * screen.
 */
#include "app/app.h"

#include <wx/sysopt.h>

#include "app/app_constants.h"
#include "app/splash_screen.h"

namespace quenmar {

bool App::OnInit() {
  wxSystemOptions::SetOption("mac.window-plain-transition", 1);
  SetAppName(wxString::FromUTF8(APP_NAME.data(), APP_NAME.size()));
  (new MySplashScreen())->Show();
  return true;
}

}  // namespace quenmar
