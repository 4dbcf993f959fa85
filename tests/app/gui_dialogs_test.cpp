// The About dialog, the flash-mode help popup and the splash screen.

#include <filesystem>

#include <wx/button.h>
#include <wx/html/htmlcell.h>
#include <wx/statbmp.h>

#include "app/about_dialog.h"
#include "app/html_popup.h"
#include "app/link_opener.h"
#include "app/splash_screen.h"
#include "gui_window_fixture.h"

namespace quenmar::test {
namespace {

// Records the links that would open, and whether the popup was still up at that moment.
struct OpenedLinks {
  OpenedLinks() {
    set_link_opener([this](const wxString& url) { urls.push_back(std::string(url.utf8_str())); });
  }
  ~OpenedLinks() { set_link_opener({}); }
  std::vector<std::string> urls;
};

wxHtmlLinkInfo first_link(wxHtmlWindow* html) {
  // Walk the laid-out page to the first cell that carries a link.
  std::vector<wxHtmlCell*> todo = {html->GetInternalRepresentation()};
  while (!todo.empty()) {
    wxHtmlCell* cell = todo.back();
    todo.pop_back();
    if (cell->GetLink()) return *cell->GetLink();
    for (wxHtmlCell* child = cell->GetFirstChild(); child; child = child->GetNext()) todo.insert(todo.begin(), child);
  }
  return wxHtmlLinkInfo();
}

using Dialogs = WindowTest;

AboutDlg* find_about() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* dialog = dynamic_cast<AboutDlg*>(w)) return dialog;
  return nullptr;
}

// Help > About as the user meets it: the modal dialog, checked and closed from inside its loop.
TEST_F(Dialogs, AboutFromTheMenuSizedToItsPageLinksKeepItOpenCloseEndsIt) {
  open();
  bool checked = false;
  window->CallAfter([&] {
    AboutDlg* dialog = find_about();
    ASSERT_NE(dialog, nullptr);
    struct EndAnyway {
      AboutDlg* d;
      ~EndAnyway() {
        if (d->IsModal()) d->EndModal(wxID_CANCEL);
      }
    } end_anyway{dialog};

    EXPECT_EQ(dialog->GetTitle(), "About Quenmar Lumbrel");
    // The view is the laid-out page plus 25 pixels each way: the whole page shows, with room.
    wxHtmlContainerCell* page = dialog->html()->GetInternalRepresentation();
    EXPECT_EQ(dialog->GetClientSize(), dialog->html()->GetSize());
    wxSize view = dialog->html()->GetClientSize();
    EXPECT_GE(view.GetWidth(), page->GetWidth());
    EXPECT_GE(view.GetHeight(), page->GetHeight());
    EXPECT_LE(view.GetHeight(), page->GetHeight() + 25);

    // The pictures the page names are in the data directory.
    std::string dir = AboutDlg::_get_bundle_dir();
    EXPECT_EQ(dir, QUENMAR_DATA_DIR);
    for (const char* name : {"board-64.png", "icon-64.png", "espressif-64.png", "toolkit-64.png", "donate.png"}) {
      EXPECT_TRUE(std::filesystem::exists(dir + "/images/" + name)) << name;
      EXPECT_NE(AboutDlg::page(dir, "4.0").find(wxString::FromUTF8(dir + "/images/" + name)), wxString::npos) << name;
    }
    EXPECT_NE(AboutDlg::page(dir, "4.0").find("<p>Version 4.0</p>"), wxString::npos);
    screenshot(dialog, "about-dialog");

    OpenedLinks opened;
    dialog->html()->OnLinkClicked(first_link(dialog->html()));
    EXPECT_EQ(opened.urls, std::vector<std::string>{"https://github.com/quenmar/tovask"});
    EXPECT_TRUE(dialog->IsModal());

    // The Close button lives in the page and ends the dialog the standard way.
    auto* close = dynamic_cast<wxButton*>(dialog->html()->FindWindow(wxID_OK));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->GetLabel(), "Close");
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(close);
    close->ProcessWindowEvent(click);
    EXPECT_FALSE(dialog->IsModal());
    checked = true;
  });
  wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
  window->ProcessWindowEvent(about);  // returns when the dialog has ended
  EXPECT_TRUE(checked);
  EXPECT_TRUE(pump_until([] { return find_about() == nullptr; })) << "the dialog was not destroyed";
}

TEST_F(Dialogs, HelpPopupOpensAboveTheIconAndALinkDismissesItFirst) {
  open();
  pump_for(std::chrono::milliseconds(100));
  HtmlPopupTransientWindow* popup = show_help_popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->IsShown());
  // At least the size asked for.
  EXPECT_GE(popup->html()->GetSize().GetWidth(), 410);
  EXPECT_GE(popup->html()->GetSize().GetHeight(), 140);
  // Above the icon, where the screen has room: the flash button below stays clear.
  wxPoint icon = window->info_icon->GetScreenPosition();
  wxRect at = popup->GetScreenRect();
  EXPECT_EQ(at.x, icon.x);
  EXPECT_EQ(at.GetBottom() + 1, icon.y);

  screenshot(popup, "help-popup");

  bool shown_when_opened = true;
  set_link_opener([&](const wxString&) { shown_when_opened = popup->IsShown(); });
  popup->html()->OnLinkClicked(first_link(popup->html()));
  set_link_opener({});
  EXPECT_FALSE(shown_when_opened);
  pump_for(std::chrono::milliseconds(20));
}

TEST_F(Dialogs, SplashClosedEarlyBuildsTheMainWindowOnce) {
  int built = 0;
  auto* splash = new MySplashScreen([&] { ++built; });
  pump_for(std::chrono::milliseconds(50));
  EXPECT_EQ(built, 0);
  splash->Close(true);
  pump_for(std::chrono::milliseconds(50));
  EXPECT_EQ(built, 1);
}

}  // namespace
}  // namespace quenmar::test
