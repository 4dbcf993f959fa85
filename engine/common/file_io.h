#pragma once
// Whole-file reads and writes of the engine's output files, with errors that name the file.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/common/bytes.h"

namespace tovask {

// A file that could not be read, created or written: the path and the system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes to a temporary file beside `path` and renames it into place, so a failed or
// interrupted write never leaves a half-written file under the final name; the data and the
// rename are synced to disk before it returns. Devices and pipes (and files in directories we
// cannot create in) are written in place. On any error no temporary file is left behind.
void write_file_atomically(const std::string& path, ByteView data);

// A regular file's contents. `max_bytes` refuses a larger one before reading it (a file of
// that kind cannot be so large; reading it whole would take the memory it claims).
Bytes read_file(const std::string& path, std::uint64_t max_bytes = UINT64_MAX);

}  // namespace tovask
