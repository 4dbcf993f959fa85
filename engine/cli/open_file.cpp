#include "engine/cli/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

OpenFile OpenFile::open_regular_file(const std::string& path) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; cleared once it is known
  // to be a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw_errno(errno, path);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    throw_errno(error, path);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw_errno(EISDIR, path);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw NotRegularFileError("Not a regular file");
  }
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* handle = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "rb");
  if (handle == nullptr) {
    const int error = errno;
    ::close(fd);
    throw_errno(error, path);
  }
  return OpenFile(path, handle);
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
  // A regular file's bytes go into one allocation: growing a buffer of a megabyte or more chunk
  // by chunk costs more time than reading it.
  struct stat info {};
  const long position = std::ftell(f);
  if (fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) && position >= 0 && info.st_size > position) {
    data.reserve(static_cast<std::size_t>(info.st_size - position));
  }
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
