#pragma once
// A file named on the command line and opened by the parser for reading raw bytes. It owns the
// handle, so the file is closed when the run flow closes it or, at the latest, with its record.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/common/bytes.h"

namespace tovask {

class NotRegularFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OpenFile {
 public:
  // Opens `path` for reading as raw bytes. Throws std::system_error (with the system's error
  // code) when it cannot be opened or is a directory.
  static OpenFile open_for_reading(const std::string& path);
  // Like open_for_reading, for data whose size must be known up front (images to write):
  // anything but a regular file (a device, a FIFO) is refused with NotRegularFileError,
  // without waiting for a FIFO's writer.
  static OpenFile open_regular_file(const std::string& path);

  // The name as written on the command line.
  const std::string& path() const { return path_; }
  bool is_open() const { return handle_ != nullptr; }
  std::FILE* handle() const { return handle_.get(); }

  // Length in bytes; the read position is left where it was. Throws std::system_error.
  std::uint64_t size() const;
  // Everything from the read position to the end. Throws std::system_error.
  Bytes read_all();
  void rewind();
  void close() { handle_.reset(); }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  OpenFile(std::string path, std::FILE* handle) : path_(std::move(path)), handle_(handle) {}

  std::string path_;
  std::unique_ptr<std::FILE, Closer> handle_;
};

}  // namespace tovask
