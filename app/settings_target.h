#pragma once
// Where the settings file really is: the path itself, or, when the path is a symbolic link,
// the file the link finally leads to. The file is replaced there, so the link stays a link.

#include <filesystem>
#include <string>

namespace quenmar {

// The file `path` stands for (it need not exist). Throws SettingsWriteError naming `path`
// when a link cannot be followed (a loop of links, an unreadable link).
std::filesystem::path settings_target(const std::string& path);

}  // namespace quenmar
