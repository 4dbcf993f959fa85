#pragma once
// The main window's line about the board a job connected to, from the job's typed record:
// "ESP32D0WDQ6 (revision 1), MAC 24:0a:c4:a1:b2:c3, 4 MB flash".

#include <string>

#include "engine/common/job_result.h"

namespace quenmar {

// What the record knows of the board so far; "" before the chip is known.
std::string board_info_text(const tovask::JobResult& result);

// A flash size as the line shows it: "4 MB", "512 KB", or bytes when neither fits.
std::string flash_size_text(std::uint64_t bytes);

}  // namespace quenmar
