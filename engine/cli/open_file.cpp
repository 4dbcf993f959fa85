#include "engine/cli/open_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace tovask {
namespace {

[[noreturn]] void throw_errno(int error, const std::string& path) {
  throw std::system_error(error, std::generic_category(), path);
}

}  // namespace

OpenFile OpenFile::open_for_reading(const std::string& path) {
  std::FILE* handle = std::fopen(path.c_str(), "rb");
  if (handle == nullptr) throw_errno(errno, path);
  OpenFile file(path, handle);
  // fopen happily opens a directory for reading; its reads would fail later, so refuse it now.
  struct stat info {};
  if (fstat(fileno(handle), &info) != 0) throw_errno(errno, path);
  if (S_ISDIR(info.st_mode)) throw_errno(EISDIR, path);
  return file;
}

std::uint64_t OpenFile::size() const {
  std::FILE* f = handle_.get();
  if (f == nullptr) throw_errno(EBADF, path_);
  const long position = std::ftell(f);
  if (position < 0 || std::fseek(f, 0, SEEK_END) != 0) throw_errno(errno, path_);
  const long end = std::ftell(f);
  if (end < 0 || std::fseek(f, position, SEEK_SET) != 0) throw_errno(errno, path_);
  return static_cast<std::uint64_t>(end);
}

Bytes OpenFile::read_all() {
  std::FILE* f = handle_.get();
  if (f == nullptr) throw_errno(EBADF, path_);
  Bytes data;
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
    data.insert(data.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(f)) throw_errno(errno != 0 ? errno : EIO, path_);
  return data;
}

void OpenFile::rewind() {
  if (handle_ && std::fseek(handle_.get(), 0, SEEK_SET) != 0) throw_errno(errno, path_);
}

}  // namespace tovask
