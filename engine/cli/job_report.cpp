/*
 * Writes one JSON line per job attempt to an append-only report file. format builds the line
 * without touching shared state, so append calls it before taking the mutex. The mutex then covers
 * only the stat, the write, the sync and any truncation. Any failure to open or write surfaces as
 * a FileError naming the path and the system's error text.
 */
#include "engine/cli/job_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/common/file_io.h"

namespace tovask {
namespace {

std::string iso8601_utc(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

nlohmann::ordered_json text_or_null(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
  throw FileError(fmt::format("Could not {} report file {}: {}", what, path, std::strerror(error)));
}

}  // namespace

JobReport::JobReport(std::string path) : _path(std::move(path)) {
  // O_APPEND places every write at the current end of the file, even when other processes append
  // to it. A path that turns out to be a directory is refused with EISDIR.
  _fd = UniqueFd(::open(_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!_fd) fail(_path, "open", errno);
  struct stat info {};
  if (::fstat(_fd.get(), &info) == 0 && S_ISDIR(info.st_mode)) fail(_path, "open", EISDIR);
}

std::string JobReport::format(const JobResult& result, std::chrono::system_clock::time_point started) {
  nlohmann::ordered_json record;
  record["time"] = iso8601_utc(started);
  record["port"] = text_or_null(result.port);
  record["chip"] = text_or_null(result.chip);
  record["mac"] = text_or_null(result.mac);
  if (result.flash_id) {
    const std::uint32_t id = *result.flash_id;
    // Bytes are printed lowest first, so an id of 0x1640EF becomes "ef4016".
    record["flash_id"] = fmt::format("{:02x}{:02x}{:02x}", id & 0xFF, (id >> 8) & 0xFF, (id >> 16) & 0xFF);
  } else {
    record["flash_id"] = nullptr;
  }
  record["command"] = text_or_null(result.command);
  nlohmann::ordered_json images = nlohmann::ordered_json::array();
  for (const ImageRecord& image : result.images) {
    nlohmann::ordered_json entry;
    entry["address"] = image.address;
    entry["file"] = image.file;
    entry["sha256"] = image.sha256;
    images.push_back(std::move(entry));
  }
  record["images"] = std::move(images);
  record["result"] = result.ok() ? "ok" : "failed";
  record["error"] = result.error ? nlohmann::ordered_json(*result.error) : nlohmann::ordered_json(nullptr);
  // Rounds to milliseconds, so 12.34567 s is stored as 12.346.
  record["seconds"] = std::round(result.seconds * 1000.0) / 1000.0;
  // Invalid UTF-8 in a file name or an error text is replaced rather than refused.
  return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void JobReport::append(const JobResult& result, std::chrono::system_clock::time_point started) {
  const std::string line = format(result, started);
  const std::lock_guard lock(_mutex);
  // The size before writing is what a partial write gets truncated back to.
  struct stat before {};
  if (::fstat(_fd.get(), &before) != 0) fail(_path, "write", errno);
  const ssize_t written = ::write(_fd.get(), line.data(), line.size());
  if (written == static_cast<ssize_t>(line.size())) {
    // EINVAL means the file does not support syncing, as with a pipe or a terminal, so it is not
    // treated as a failure.
    if (::fdatasync(_fd.get()) != 0 && errno != EINVAL) fail(_path, "write", errno);
    return;
  }
  // A write that returned fewer bytes than asked, without setting errno, is reported as out of
  // space.
  const int error = written < 0 ? errno : ENOSPC;
  // Part of the line may have reached the file: cut it off, so no reader meets half a record.
  if (written > 0 && S_ISREG(before.st_mode)) {
    if (::ftruncate(_fd.get(), before.st_size) != 0) {
      // Nothing more can be done; the error below says the record is not there.
    }
  }
  fail(_path, "write", error);
}

}  // namespace tovask
