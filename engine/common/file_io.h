#pragma once
// Whole-file reads and writes of the engine's output files, with errors that name the file.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/common/bytes.h"

namespace tovask {

// A file that could not be read, created or written: the path and the system's reason.
class FileError : public std::runtime_error {
 public:
  explicit FileError(const std::string& message, std::string reason = "")
      : std::runtime_error(message), reason_(std::move(reason)) {}

  // The reason alone (the system's text, or what was wrong with the file), for a caller that
  // words its own message; "" when the message has no separate reason.
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// How write_file_atomically may write.
struct AtomicWriteOptions {
  // The written file's permissions. Unset: an existing file's, or 0666 less the umask.
  std::optional<unsigned> mode;
  // Whether a file that cannot be replaced through a temporary file (a device, a pipe, a file
  // in a directory we may not create in) is written in place; when not, that is a FileError.
  bool in_place_fallback = true;
};

// Writes to a temporary file beside `path` and renames it into place, so a failed or
// interrupted write never leaves a half-written file under the final name; the data, the
// rename and the directory are synced to disk before it returns. Devices and pipes (and files
// in directories we cannot create in) are written in place unless `options` says not to. On
// any error no temporary file is left behind.
void write_file_atomically(const std::string& path, ByteView data, const AtomicWriteOptions& options = {});

// A regular file's contents. `max_bytes` refuses a larger one before reading it (a file of
// that kind cannot be so large; reading it whole would take the memory it claims).
Bytes read_file(const std::string& path, std::uint64_t max_bytes = UINT64_MAX);

}  // namespace tovask
