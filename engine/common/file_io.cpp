#include "engine/common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/common/unique_fd.h"

namespace tovask {
namespace {

// "<what> <path>: <reason>", e.g. "Could not create out.bin: Permission denied".
[[noreturn]] void refuse(const std::string& what, const std::string& path, const std::string& reason) {
  throw FileError(what + " " + path + ": " + reason, reason);
}

[[noreturn]] void fail(const std::string& what, const std::string& path, int err) {
  // generic_category's text is strerror's, without its shared buffer (the engine may run on
  // a front end's worker thread).
  refuse(what, path, std::generic_category().message(err));
}

void write_all(const UniqueFd& fd, ByteView data, const std::string& path) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Could not write", path, errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

void close_written(UniqueFd& fd, const std::string& path) {
  if (const int err = fd.close(); err != 0) fail("Could not write", path, err);
}

// Devices, pipes and files in directories we may not create in are written in place.
void write_in_place(const std::string& path, ByteView data) {
  // Without waiting: a pipe nobody reads would block the open for good.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!fd && errno == ENXIO) refuse("Could not create", path, "it is a pipe that no program reads");
  if (!fd) fail("Could not create", path, errno);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) fail("Could not create", path, errno);
  write_all(fd, data, path);
  close_written(fd, path);
}

// A temporary file that is removed again unless it has been renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string name) : name_(std::move(name)) {}
  ~TempFile() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void rename_to(const std::string& target, const std::string& path) {
    if (::rename(name_.c_str(), target.c_str()) != 0) fail("Could not create", path, errno);
    name_.clear();
  }

 private:
  std::string name_;
};

// Makes a rename in `dir` durable. Filesystems that cannot sync a directory say EINVAL.
void sync_directory(const std::filesystem::path& dir, const std::string& path) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) fail("Could not write", path, errno);
  if (::fsync(fd.get()) != 0 && errno != EINVAL) fail("Could not write", path, errno);
}

}  // namespace

void write_file_atomically(const std::string& path, ByteView data, const AtomicWriteOptions& options) {
  // Write through a symbolic link to the file it names, and keep an existing file's permissions.
  std::string target = path;
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists) {
    if (!S_ISREG(existing.st_mode)) {
      if (!options.in_place_fallback) {
        refuse("Could not create", path, "not a regular file");
      }
      return write_in_place(path, data);
    }
    std::error_code ec;
    const auto resolved = std::filesystem::canonical(path, ec);
    if (!ec) target = resolved.string();
  }

  static std::atomic<unsigned> counter{0};
  UniqueFd fd;
  std::string temp;
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = UniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) {
    if (options.in_place_fallback && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      return write_in_place(path, data);
    }
    fail("Could not create", path, errno);
  }
  TempFile temp_file(temp);
  // Setting the mode is best effort: some filesystems have no modes to set.
  if (options.mode) {
    ::fchmod(fd.get(), static_cast<mode_t>(*options.mode));
  } else if (exists) {
    ::fchmod(fd.get(), existing.st_mode & 07777);
  }
  write_all(fd, data, path);
  if (::fsync(fd.get()) != 0) fail("Could not write", path, errno);
  close_written(fd, path);
  temp_file.rename_to(target, path);
  sync_directory(std::filesystem::path(target).parent_path(), path);
}

Bytes read_file(const std::string& path, std::uint64_t max_bytes) {
  // Without waiting (a pipe with no writer would block the open for good), and only a regular
  // file: a device such as /dev/zero never ends.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) fail("Could not open", path, errno);
  Bytes data;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail("Could not read", path, errno);
  if (S_ISDIR(st.st_mode)) fail("Could not read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) refuse("Could not read", path, "not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    refuse("Could not read", path,
           "it is " + std::to_string(st.st_size) + " bytes, more than such a file can be (" +
               std::to_string(max_bytes) + " bytes)");
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) fail("Could not read", path, errno);
  data.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Could not read", path, errno);
    }
    data.insert(data.end(), chunk, chunk + n);
  }
  return data;
}

}  // namespace tovask
