/*
 * Keeps the flash image in memory and on disk. The constructor opens and exclusively locks the
 * file, reads what it holds into a buffer padded with 0xFF up to the flash size, and writes that
 * padding back. write_back later copies a changed range of the buffer to the file and syncs it.
 * Each failure becomes a runtime_error naming the file and the system's reason.
 */
#include "sim/flash_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tovask::sim {

namespace {
std::runtime_error file_error(const std::string& what, const std::string& path) {
  return std::runtime_error(what + " flash file " + path + ": " + std::strerror(errno));
}
}  // namespace

FlashStore::FlashStore(const std::string& path, std::size_t size) : _path(path) {
  _fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (_fd < 0) throw file_error("cannot open", path);
  try {
    // LOCK_NB makes a second board fail at once with a clear message instead of waiting, and the
    // lock is held while the descriptor stays open.
    if (::flock(_fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) throw std::runtime_error("flash file " + path + " is in use by another board");
      throw file_error("cannot lock", path);
    }
    struct stat st {};
    if (::fstat(_fd, &st) != 0) throw file_error("cannot inspect", path);
    if (!S_ISREG(st.st_mode)) throw std::runtime_error("flash file " + path + " is not a regular file");
    auto existing = static_cast<std::size_t>(st.st_size);
    if (existing > size) {
      throw std::runtime_error("flash file " + path + " holds " + std::to_string(existing) +
                               " bytes, more than the flash size of " + std::to_string(size) + " bytes");
    }
    _content.assign(size, 0xFF);
    std::size_t done = 0;
    while (done < existing) {
      // pread may return fewer bytes than asked, so the loop resumes at the offset reached. A 0
      // return before the file's size counts as an error.
      ssize_t n = ::pread(_fd, _content.data() + done, existing - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw file_error("cannot read", path);
      done += static_cast<std::size_t>(n);
    }
    // For example, a 1 MiB file for a 4 MiB flash gets its last 3 MiB written as 0xFF, so the file
    // then holds the whole flash.
    if (existing < size) write_back(existing, size - existing);
  } catch (...) {
    ::close(_fd);
    // The descriptor is closed here because the destructor does not run for a constructor that
    // throws.
    throw;
  }
}

FlashStore::~FlashStore() {
  if (_fd >= 0) ::close(_fd);
}

void FlashStore::_write_all(std::size_t offset, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw file_error("cannot write", _path);
    done += static_cast<std::size_t>(n);
  }
}

void FlashStore::write_back(std::size_t offset, std::size_t length) {
  if (length == 0) return;
  _write_all(offset, ByteView(_content).subspan(offset, length));
  // An interrupted sync is retried, so the call returns only once the data is on disk or a real
  // error is thrown.
  while (::fdatasync(_fd) != 0) {
    if (errno != EINTR) throw file_error("cannot sync", _path);
  }
}

}  // namespace tovask::sim
