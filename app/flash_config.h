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
  // is not JSON, or lacks one of the four members (or holds one of the wrong type) also gives
  // the defaults, and `problem` (when given) receives one line saying what was wrong.
  static FlashConfig load(const std::string& path, std::string* problem = nullptr);

  // Writes the four stored members to `path` atomically: a temporary file in the same
  // directory, flushed to disk, then renamed over the old one. Creates the directory when
  // missing. Throws SettingsWriteError.
  void safe(const std::string& path) const;

  // The exact file content: single line, ", " and ": " separators, non-ASCII as \u escapes,
  // no trailing newline.
  std::string to_json() const;

  bool is_complete() const { return firmware_path.has_value() && port.has_value(); }

  bool operator==(const FlashConfig&) const = default;
};

}  // namespace quenmar
