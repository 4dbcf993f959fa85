#include "app/html_popup.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/html/htmlcell.h>
#include <wx/utils.h>

#include "app/link_opener.h"

namespace quenmar {

HtmlPopupTransientWindow::HtmlPopupTransientWindow(wxWindow* parent, int style, const wxString& html_body,
                                                   const wxColour& background, const wxSize& html_size)
    : wxPopupTransientWindow(parent, style) {
  auto* panel = new wxPanel(this);
  panel->SetBackgroundColour(background);
  _html = new HtmlWindow(this, panel, html_size);
  _html->SetPage("<body bgcolor=\"" + background.GetAsString(wxC2S_HTML_SYNTAX) + "\">" + html_body + "</body>");
  // The given size is the least: the view grows to the laid-out page, whatever the fonts and
  // the scale, so nothing is cut off.
  wxHtmlContainerCell* page = _html->GetInternalRepresentation();
  page->Layout(html_size.GetWidth());
  wxSize fitted = html_size;
  fitted.IncTo(wxSize(page->GetWidth(), page->GetHeight()));
  _html->SetInitialSize(fitted);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(_html, 0, wxALL, 5);
  panel->SetSizer(sizer);
  sizer->Fit(panel);
  SetClientSize(panel->GetSize());
  Layout();
}

void HtmlPopupTransientWindow::HtmlWindow::OnLinkClicked(const wxHtmlLinkInfo& link) {
  _popup->Dismiss();
  open_link(link.GetHref());
}

void HtmlPopupTransientWindow::OnDismiss() {
  // Dismissed from inside its own event handlers: destroy it once they have returned.
  CallAfter([this] { Destroy(); });
}

}  // namespace quenmar
