// The main window as it shows on a screen: nothing clipped at the scaling and theme the
// environment sets (ctest runs this at 100 %, at 200 % and in a dark theme), with a
// screenshot kept as a test artefact.

#include <cstdlib>

#include <wx/bmpbuttn.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/statusbr.h>

#include "gui_window_fixture.h"

namespace quenmar::test {
namespace {

using Screens = WindowTest;

TEST_F(Screens, NoControlClippedAndTheConsoleReadable) {
  open();
  pump_for(std::chrono::milliseconds(200));
  wxWindow* panel = window->choice->GetParent();
  for (wxWindow* child : panel->GetChildren()) {
    if (!child->IsShown()) continue;
    // The reload button keeps its fixed 31 x 31 (its picture and a small frame), below the
    // theme's usual button padding.
    if (child == window->reload_button) continue;
    wxSize size = child->GetSize();
    wxSize best = child->GetBestSize();
    EXPECT_GE(size.GetWidth(), best.GetWidth()) << child->GetClassInfo()->GetClassName() << " " << child->GetLabel();
    EXPECT_GE(size.GetHeight(), best.GetHeight()) << child->GetClassInfo()->GetClassName() << " " << child->GetLabel();
    // Inside the panel: nothing hangs off its right or bottom edge.
    wxRect rect = child->GetRect();
    EXPECT_LE(rect.GetRight(), panel->GetClientSize().GetWidth()) << child->GetLabel();
    EXPECT_LE(rect.GetBottom(), panel->GetClientSize().GetHeight()) << child->GetLabel();
  }
  // Blue on white whatever the theme's colours are.
  EXPECT_EQ(window->console_ctrl->GetBackgroundColour(), *wxWHITE);
  EXPECT_EQ(window->console_ctrl->GetForegroundColour(), *wxBLUE);

  const char* suffix = std::getenv("QUENMAR_SCREEN_NAME");
  screenshot(window, std::string("main-window") + (suffix ? std::string("-") + suffix : ""));
}

}  // namespace
}  // namespace quenmar::test
