#pragma once
// The record file of --report: one JSON object per line, one line per board and attempt:
//   {"time": "2026-12-16T09:30:00Z", "port": "/dev/ttyUSB0", "chip": "ESP32D0WDQ6 (revision 1)",
//    "mac": "24:0a:c4:a1:b2:c3", "flash_id": "ef4016", "command": "write_flash",
//    "images": [{"address": 4096, "file": "app.bin", "sha256": "..."}],
//    "result": "ok", "error": null, "seconds": 12.3}
// Unknown values are null. flash_id is the manufacturer byte then the two device bytes in hex,
// as the flash_id command prints them. The file is opened for appending, so records from
// earlier runs stay; each record is written with one system call and synced, so a record is
// on disk whole or not at all (a failed write is cut off again and reported).

#include <chrono>
#include <mutex>
#include <string>

#include "engine/common/job_result.h"
#include "engine/common/unique_fd.h"

namespace tovask {

class JobReport {
 public:
  // Opens (creates) the file for appending; FileError naming it when that fails.
  explicit JobReport(std::string path);

  // Appends the record of one attempt that started at `started`. Safe from several threads.
  // Throws FileError when the record could not be written whole.
  void append(const JobResult& result, std::chrono::system_clock::time_point started);

  const std::string& path() const { return _path; }

  // The record's line, newline included.
  static std::string format(const JobResult& result, std::chrono::system_clock::time_point started);

 private:
  std::string _path;
  UniqueFd _fd;
  std::mutex _mutex;
};

}  // namespace tovask
