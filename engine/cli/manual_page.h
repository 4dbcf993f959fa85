#pragma once
// tovask's manual page (roff, man(7) macros), written from the same option tables as its
// --help, so the two say the same.

#include <string>

namespace tovask {

std::string tovask_manual_page();

// Text set as roff: backslashes, leading dots and quotes, and hyphens escaped.
std::string roff_escape(const std::string& text);

}  // namespace tovask
