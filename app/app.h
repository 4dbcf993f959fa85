#pragma once
// The application object: shows the splash screen, which builds the main window.

#include <wx/app.h>

namespace quenmar {

class App : public wxApp {
 public:
  bool OnInit() override;
};

}  // namespace quenmar
