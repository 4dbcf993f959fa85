#pragma once
// The table printed once every board's job has ended:
//   Port          Chip                      MAC                Result  Seconds  Error
//   /dev/ttyUSB0  ESP32D0WDQ6 (revision 1)  24:0a:c4:a1:b2:c3  ok         12.3
//   /dev/ttyUSB1  -                         -                  failed      3.1  Failed to connect ...
//   2 boards: 1 ok, 1 failed

#include <string>
#include <vector>

#include "engine/common/job_result.h"

namespace tovask {

std::string board_summary(const std::vector<JobResult>& results);

}  // namespace tovask
