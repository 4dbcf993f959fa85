#include "app/settings_target.h"

#include <cerrno>
#include <cstring>

#include "app/flash_config.h"

namespace quenmar {

std::filesystem::path settings_target(const std::string& path) {
  namespace fs = std::filesystem;
  // As many links as the system itself follows in one path before it gives up.
  constexpr int MAX_LINKS = 40;
  fs::path at(path);
  for (int links = 0;; ++links) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) {
      if (links == 0) return at;
      // The file a link led to, named without the detours (".." and links) of the way there.
      const fs::path dir = fs::weakly_canonical(at.parent_path(), ec);
      return ec || dir.empty() ? at : dir / at.filename();
    }
    if (links == MAX_LINKS) {
      throw SettingsWriteError("Cannot write the settings file " + path + ": " + std::strerror(ELOOP));
    }
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) throw SettingsWriteError("Cannot write the settings file " + path + ": " + ec.message());
    // A relative link leads from the directory the link is in.
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
}

}  // namespace quenmar
