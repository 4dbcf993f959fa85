#include "engine/common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tovask {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int err) {
  throw FileError(what + " " + path + ": " + std::strerror(err));
}

}  // namespace

namespace {

void write_all(int fd, ByteView data, const std::string& path) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      fail("Could not write", path, err);
    }
    done += static_cast<std::size_t>(n);
  }
}

// Devices, pipes and files in directories we may not create in are written in place.
void write_in_place(const std::string& path, ByteView data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail("Could not create", path, errno);
  write_all(fd, data, path);
  if (::close(fd) != 0) fail("Could not write", path, errno);
}

}  // namespace

void write_file_atomically(const std::string& path, ByteView data) {
  // Write through a symbolic link to the file it names, and keep an existing file's permissions.
  std::string target = path;
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists) {
    if (!S_ISREG(existing.st_mode)) return write_in_place(path, data);
    std::error_code ec;
    const auto resolved = std::filesystem::canonical(path, ec);
    if (!ec) target = resolved.string();
  }

  static std::atomic<unsigned> counter{0};
  int fd = -1;
  std::string temp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    if (errno == EACCES || errno == EROFS || errno == EPERM) return write_in_place(path, data);
    fail("Could not create", path, errno);
  }
  if (exists) ::fchmod(fd, existing.st_mode & 07777);
  try {
    write_all(fd, data, path);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    fail("Could not write", path, err);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    fail("Could not create", path, err);
  }
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("Could not open", path, errno);
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail("Could not read", path, errno);
  return data;
}

}  // namespace tovask
