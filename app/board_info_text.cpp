/*
 * Formats what a job learned about the board into the main window's one-line description.
 */
#include "app/board_info_text.h"

namespace quenmar {

std::string flash_size_text(std::uint64_t bytes) {
  constexpr std::uint64_t KB = 1024;
  // Example: 4194304 gives "4 MB", 524288 gives "512 KB", and 1000 gives "1000 bytes".
  if (bytes >= KB * KB && bytes % (KB * KB) == 0) return std::to_string(bytes / (KB * KB)) + " MB";
  if (bytes >= KB && bytes % KB == 0) return std::to_string(bytes / KB) + " KB";
  return std::to_string(bytes) + " bytes";
}

std::string board_info_text(const tovask::JobResult& result) {
  if (result.chip.empty()) return "";
  std::string text = result.chip;
  if (!result.mac.empty()) text += ", MAC " + result.mac;
  if (result.flash_size) text += ", " + flash_size_text(*result.flash_size) + " flash";
  return text;
}

}  // namespace quenmar
