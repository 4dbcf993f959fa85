/*
 * Builds the Help > About dialog. A page is filled in from a template with the data directory, the
 * version and the project link, and shown in an HtmlWindow. Link clicks in that window go to
 * open_link. A custom <closebutton> tag handler puts a native wxID_OK button into the page's flow.
 * The constructor sets the page first, then sizes the HTML window and the dialog to the laid-out
 * page and centres the dialog.
 */
#include "app/about_dialog.h"

#include <cstdlib>
#include <filesystem>

#include <wx/button.h>
#include <wx/html/htmlcell.h>
#include <wx/html/m_templ.h>
#include <wx/image.h>

#include "app/app_constants.h"
#include "app/link_opener.h"

// <closebutton>: a native "Close" button with the id wxID_OK, placed in the page's flow like an
// image. wxHTML has no form elements, so the page asks for it with a tag of its own.
TAG_HANDLER_BEGIN(QUENMAR_CLOSEBUTTON, "CLOSEBUTTON")
TAG_HANDLER_PROC(WXUNUSED(tag)) {
  wxHtmlWindowInterface* face = m_WParser->GetWindowInterface();
  wxWindow* window = face ? face->GetHTMLWindow() : nullptr;
  // Without a window to parent the button to, the tag inserts nothing.
  if (!window) return false;
  auto* button = new wxButton(window, wxID_OK, "Close");
  // The button is the default, so Enter presses it, and its wxID_OK id ends the dialog through
  // wxDialog's standard handling.
  button->SetDefault();
  m_WParser->GetContainer()->InsertCell(new wxHtmlWidgetCell(button));
  return false;
}
TAG_HANDLER_END(QUENMAR_CLOSEBUTTON)

TAGS_MODULE_BEGIN(QuenmarCloseButton)
TAGS_MODULE_ADD(QUENMAR_CLOSEBUTTON)
TAGS_MODULE_END(QuenmarCloseButton)

namespace quenmar {
namespace {

namespace fs = std::filesystem;

// The explicit length means the view need not end in a NUL.
wxString wx(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

// The page; {dir} is the data directory and {version} the application version.
constexpr std::string_view ABOUT_TEMPLATE = R"(<html>
<body bgcolor="#DCDCDC" style="font-family: Arial; background-color: #DCDCDC;">
<font face="Arial">
<center>
<img src="{dir}/images/board-64.png" width="64" height="64" alt="A development board">
<img src="{dir}/images/icon-64.png" width="64" height="64" alt="Quenmar">
<img src="{dir}/images/espressif-64.png" width="64" height="64" alt="Espressif, producers of ESP8266 et.al.">
<img src="{dir}/images/toolkit-64.png" width="64" height="43" alt="wxWidgets">
<h1>Quenmar Lumbrel</h1>
<p>Version {version}</p>
<p>Fork the <a style="color: #004CE5" href="{project}"><font color="#004CE5">project on GitHub</font></a>
and help improve it for all!</p>
<p>As with everything I offer for free, this is donation-ware.
<br><a href="{project}#donate"><img src="{dir}/images/donate.png" width="256" height="88" alt="Donate"></a></p>
<p>Written in C++ with wxWidgets. Flash safely!</p>
<p><closebutton></p>
</center>
</font>
</body>
</html>)";

void replace_all(std::string& text, std::string_view field, std::string_view value) {
  // Each search resumes just past the inserted value, so a value that itself contains the field is
  // not expanded again. Example: "a{dir}b" with "x" gives "axb", and the next search starts at
  // index 2.
  for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
    text.replace(at, field.size(), value);
}

}  // namespace

std::string AboutDlg::_get_bundle_dir() {
  // An empty variable counts as unset.
  if (const char* dir = std::getenv("QUENMAR_LUMBREL_DATA_DIR"); dir && *dir) return dir;
  std::error_code ec;
  // /proc/self/exe names the running executable on Linux. When it cannot be read, ec is set and
  // exe_dir is empty.
  fs::path exe_dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (!ec && fs::exists(exe_dir / "images" / "icon-64.png", ec)) return exe_dir.generic_string();
  // Example: /usr/bin/quenmar gives /usr/share/quenmar-lumbrel. With an empty exe_dir the result
  // is the relative path share/quenmar-lumbrel.
  return (exe_dir.parent_path() / "share" / "quenmar-lumbrel").generic_string();
}

wxString AboutDlg::page(const std::string& bundle_dir, const std::string& version) {
  std::string text(ABOUT_TEMPLATE);
  replace_all(text, "{dir}", bundle_dir);
  replace_all(text, "{version}", version);
  replace_all(text, "{project}", PROJECT_URL);
  return wx(text);
}

AboutDlg::AboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "About Quenmar Lumbrel") {
  // The page's images are PNGs, and the handler is added only when none is registered yet.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  _html = new HtmlWindow(this, wxSize(420, -1));
#if defined(__WXGTK__)
  _html->SetStandardFonts();
#endif
  _html->SetPage(page(_get_bundle_dir(), std::string(APP_VERSION)));
  // SetPage has already laid the page out at the 420-pixel width, so the cell tree's size is the
  // page's size.
  wxHtmlContainerCell* laid_out = _html->GetInternalRepresentation();
  // The window gets the page's size plus 25 pixels each way.
  _html->SetSize(laid_out->GetWidth() + 25, laid_out->GetHeight() + 25);
  SetClientSize(_html->GetSize());
  CentreOnParent(wxBOTH);
}

// Because this does not call the base handler, the HTML window does not load the link itself and
// the URL goes to open_link.
void AboutDlg::HtmlWindow::OnLinkClicked(const wxHtmlLinkInfo& link) { open_link(link.GetHref()); }

}  // namespace quenmar
