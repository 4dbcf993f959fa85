#pragma once
// A small transient window showing an HTML fragment (the flash-mode help), sized to show all
// of it. A click on a link
// dismisses it and opens the link in the browser. A dismissed popup destroys itself.

#include <wx/html/htmlwin.h>
#include <wx/popupwin.h>

namespace quenmar {

class HtmlPopupTransientWindow : public wxPopupTransientWindow {
 public:
  HtmlPopupTransientWindow(wxWindow* parent, int style, const wxString& html_body, const wxColour& background,
                           const wxSize& html_size);

  // Opens links in the system's browser once the popup is gone.
  class HtmlWindow : public wxHtmlWindow {
   public:
    HtmlWindow(HtmlPopupTransientWindow* popup, wxWindow* parent, const wxSize& size)
        : wxHtmlWindow(parent, wxID_ANY, wxDefaultPosition, size, wxHW_SCROLLBAR_NEVER), _popup(popup) {}
    void OnLinkClicked(const wxHtmlLinkInfo& link) override;

   private:
    HtmlPopupTransientWindow* _popup;
  };

  HtmlWindow* html() const { return _html; }

 protected:
  void OnDismiss() override;

 private:
  HtmlWindow* _html;
};

}  // namespace quenmar
