#pragma once
// tovask's bash completion, written from the option tables: the commands, each level's
// options, the values of options with a fixed set of them (chips, --before and --after,
// flash modes, frequencies and sizes), serial ports after --port, and files elsewhere.

#include <string>

namespace tovask {

std::string tovask_bash_completion();

}  // namespace tovask
