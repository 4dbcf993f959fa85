#pragma once
// Help > About: an HTML page with our pictures, the name and version, links and a Close button
// laid out inside the page. Links open in the browser while the dialog stays open.

#include <string>

#include <wx/dialog.h>
#include <wx/html/htmlwin.h>

namespace quenmar {

class AboutDlg : public wxDialog {
 public:
  explicit AboutDlg(wxWindow* parent);

  // Where the About page's pictures live (an "images" folder inside): $QUENMAR_LUMBREL_DATA_DIR
  // when set; else the program's own directory when it holds them (a build tree); else the
  // installed data directory ../share/quenmar-lumbrel beside the program's directory.
  static std::string _get_bundle_dir();

  // The page for a data directory and version.
  static wxString page(const std::string& bundle_dir, const std::string& version);

  class HtmlWindow : public wxHtmlWindow {
   public:
    HtmlWindow(wxWindow* parent, const wxSize& size) : wxHtmlWindow(parent, wxID_ANY, wxDefaultPosition, size) {}
    void OnLinkClicked(const wxHtmlLinkInfo& link) override;
  };

  HtmlWindow* html() const { return _html; }

 private:
  HtmlWindow* _html;
};

}  // namespace quenmar
