#pragma once
// Opens a link in the system's web browser. Tests replace the opener to see what would open.

#include <functional>

#include <wx/string.h>

namespace quenmar {

void open_link(const wxString& url);

// Replaces the opener (the default browser); an empty function restores it.
void set_link_opener(std::function<void(const wxString&)> opener);

}  // namespace quenmar
