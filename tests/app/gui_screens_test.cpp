// The main window and its help popup as they show on a screen: nothing clipped at the scaling
// and theme the environment sets (ctest runs this at 100 %, at 200 % and in a dark theme),
// with screenshots kept as test artefacts.

#include <cstdlib>

#include <wx/bmpbuttn.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/button.h>
#include <wx/html/htmlcell.h>
#include <wx/stattext.h>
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

std::string screen_suffix() {
  const char* suffix = std::getenv("QUENMAR_SCREEN_NAME");
  return suffix ? std::string("-") + suffix : "";
}

// Each label level with its control's text: their middles within two pixels.
TEST_F(Screens, LabelsLevelWithTheirControls) {
  open();
  pump_for(std::chrono::milliseconds(200));
  wxWindow* panel = window->choice->GetParent();
  auto label = [&](const char* text) -> wxWindow* {
    for (wxWindow* child : panel->GetChildren())
      if (dynamic_cast<wxStaticText*>(child) && child->GetLabel() == text) return child;
    return nullptr;
  };
  auto middle = [](wxWindow* w) { return w->GetScreenRect().GetTop() + w->GetSize().GetHeight() / 2; };
  const std::pair<const char*, wxWindow*> pairs[] = {
      {"Serial port", window->choice},        {"Quenmar firmware", window->file_picker},
      {"Baud rate", window->baud_buttons[0]}, {"Flash mode", window->mode_buttons[0]},
      {"Erase flash", window->erase_buttons[0]},
  };
  for (const auto& [text, control] : pairs) {
    wxWindow* l = label(text);
    ASSERT_NE(l, nullptr) << text;
    EXPECT_LE(std::abs(middle(l) - middle(control)), 2) << text;
  }
}

// The help popup shows all of its page and leaves the flash button uncovered.
TEST_F(Screens, HelpPopupShowsAllOfItsPageClearOfTheFlashButton) {
  open();
  pump_for(std::chrono::milliseconds(200));
  HtmlPopupTransientWindow* popup = show_help_popup();
  ASSERT_NE(popup, nullptr);
  pump_for(std::chrono::milliseconds(100));
  wxHtmlContainerCell* page = popup->html()->GetInternalRepresentation();
  const wxSize view = popup->html()->GetClientSize();
  EXPECT_GE(view.GetWidth(), page->GetWidth());
  EXPECT_GE(view.GetHeight(), page->GetHeight());
  EXPECT_TRUE(popup->GetScreenRect().Contains(popup->html()->GetScreenRect())) << "the view fits in the popup";
  EXPECT_FALSE(popup->GetScreenRect().Intersects(window->flash_button->GetScreenRect()));
  screenshot(popup, "help-popup" + screen_suffix());
  popup->Dismiss();
  pump_for(std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace quenmar::test
