#pragma once
// What one board's tile in the production window shows, kept up to date from the engine's
// progress events and typed job record; free of any GUI so the rules are testable alone.

#include <optional>
#include <string>

#include "engine/common/job_result.h"
#include "engine/common/progress_event.h"

namespace quenmar {

struct BoardTileState {
  enum class Ending { running, ok, failed };

  std::string port;
  std::string chip;   // the chip's description once known ("ESP32D0WDQ6 (revision 1)"), else ""
  std::string mac;    // "aa:bb:cc:dd:ee:ff" once read, else ""
  std::string stage;  // "writing 45 %" while running; "Done" or the error at the end
  // How far the current stage has got, 0 to 1000; unset while a stage has no byte count (the
  // bar then pulses).
  std::optional<int> permille = 0;
  Ending ending = Ending::running;

  void apply(const tovask::ProgressEvent& event);
  void apply(const tovask::JobResult& result);
  // The job has ended with `result`; `record_error` is why its record could not be written.
  void end(const tovask::JobResult& result, const std::optional<std::string>& record_error = std::nullopt);

  // Two lines: the chip ("ESP32D0WDQ6 (revision 1)") and its MAC ("MAC 24:0a:c4:a1:b2:c3"),
  // each saying so while it is not known.
  std::string board_lines() const;
};

}  // namespace quenmar
