#pragma once
// The flash settings the user chose in the main window, and their settings file: one compact
// JSON object {"port": ..., "baud": ..., "mode": ..., "erase": ...}. The firmware file is never
// stored.

#include <optional>
#include <stdexcept>
#include <string>

namespace quenmar {

// A settings file that could not be written; the message names the file and the reason.
class SettingsWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FlashConfig {
  std::optional<std::string> port;
  int baud = 115200;
  std::string mode = "dio";
  bool erase_before_flash = false;
  std::optional<std::string> firmware_path;

  // The record stored at `path`. A missing file gives the defaults. A file that cannot be read,
  // is not JSON, lacks one of the four members, holds one twice or holds one of the wrong type
  // also gives the defaults, and `problem` (when given) receives one line saying what was
  // wrong. A baud rate or flash mode the window does not offer gives that member's default, and
  // `problem` a line saying so (one per member). A byte-order mark before the JSON is allowed.
  static FlashConfig load(const std::string& path, std::string* problem = nullptr);

  // Writes the four stored members to `path` atomically (the engine's write_file_atomically):
  // a temporary file in the directory of the file, flushed to disk, then renamed over the old
  // one and the directory flushed. The file is made 0644. A symbolic link at `path` is
  // written through: the file it leads to is replaced and the link stays. Creates the
  // directory when missing. Throws SettingsWriteError, also when something other than a
  // regular file (a FIFO, a directory) is in the file's place: that is left as it is.
  void safe(const std::string& path) const;

  // Moves the settings file at `path` (for a symbolic link, the file it leads to) to the same
  // name with ".bad" added, replacing an older one, so a file that could not be used is kept
  // when the settings are written. Returns the name it now has, or "" when there is no file.
  // Throws SettingsWriteError when it cannot be moved, or is not a regular file (it stays).
  static std::string keep_aside(const std::string& path);
  // The name keep_aside would give the file at `path`; "" when no regular file is there.
  static std::string aside_name(const std::string& path);

  // The exact file content: single line, ", " and ": " separators, non-ASCII as \u escapes,
  // no trailing newline.
  std::string to_json() const;

  bool is_complete() const { return firmware_path.has_value() && port.has_value(); }

  bool operator==(const FlashConfig&) const = default;
};

}  // namespace quenmar
