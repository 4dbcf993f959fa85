/*
 * Keeps one process-wide opener in a function-local static. open_link calls it when it is set and
 * launches the default browser otherwise.
 */
#include "app/link_opener.h"

#include <wx/utils.h>

namespace quenmar {
namespace {

std::function<void(const wxString&)>& opener() {
  static std::function<void(const wxString&)> current;
  return current;
}

}  // namespace

void open_link(const wxString& url) {
  if (opener())
    opener()(url);
  else
    wxLaunchDefaultBrowser(url);
}

void set_link_opener(std::function<void(const wxString&)> replacement) { opener() = std::move(replacement); }

}  // namespace quenmar
