// The desktop application's settings file reader on arbitrary file contents.
//
// A file either gives its settings, or the defaults with one line saying what was wrong, or
// its settings with a baud rate or mode the window does not offer replaced by the default (a
// line for each); settings read from a file are written back by to_json() into a file that
// reads the same.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/app_constants.h"
#include "app/flash_config.h"
#include "fuzz/memory_file.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tovask::fuzz::MemoryFile file;
  file.set(data, size);
  std::string problem;
  const quenmar::FlashConfig config = quenmar::FlashConfig::load(file.path(), &problem);
  if (!problem.empty()) check(problem.find(file.path()) != std::string::npos);
  // A file that cannot be used gives the defaults and one line; a baud rate or mode the window
  // does not offer gives that member's default and a line naming it.
  if (!problem.empty() && problem.find(", which is not one of the window's; using ") == std::string::npos) {
    check(config == quenmar::FlashConfig{} && problem.find('\n') == std::string::npos);
    return 0;
  }
  // What is taken is always what the window offers.
  check(std::find(quenmar::supported_baud_rates.begin(), quenmar::supported_baud_rates.end(), config.baud) !=
        quenmar::supported_baud_rates.end());
  check(config.mode == "qio" || config.mode == "dio" || config.mode == "dout");
  const std::string text = config.to_json();
  file.set(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::string again_problem;
  const quenmar::FlashConfig again = quenmar::FlashConfig::load(file.path(), &again_problem);
  check(again_problem.empty() && again == config);
  return 0;
}
