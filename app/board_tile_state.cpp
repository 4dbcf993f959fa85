/*
 * Updates one tile's state from engine events. Progress events change the stage and bar only while
 * running; end() fixes the final stage.
 */
#include "app/board_tile_state.h"

#include <algorithm>
#include <cctype>

#include "engine/cli/board_lines.h"

namespace quenmar {

void BoardTileState::apply(const tovask::ProgressEvent& event) {
  // Events after the end are ignored, so "Done" or the error stays shown.
  if (ending != Ending::running) return;
  stage = tovask::stage_text(event);
  // Capitalises the stage's first letter, so "writing" becomes "Writing".
  stage[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(stage[0])));
  if (event.total == 0) {
    permille.reset();
  } else {
    // Example: done 450 of total 1000 gives 450. A done count beyond total is capped at 1000.
    permille = static_cast<int>(std::min<std::uint64_t>(event.done * 1000 / event.total, 1000));
  }
}

void BoardTileState::apply(const tovask::JobResult& result) {
  if (!result.chip.empty()) chip = result.chip;
  if (!result.mac.empty()) mac = result.mac;
}

void BoardTileState::end(const tovask::JobResult& result, const std::optional<std::string>& record_error) {
  apply(result);
  if (result.ok() && !record_error) {
    ending = Ending::ok;
    stage = "Done";
    permille = 1000;
    return;
  }
  ending = Ending::failed;
  // The engine's error is shown before the record's.
  stage = result.error ? *result.error : "The record could not be written: " + *record_error;
  permille = 0;
}

std::string BoardTileState::board_lines() const {
  return (chip.empty() ? std::string("Chip not read yet") : chip) + "\n" +
         (mac.empty() ? std::string("MAC not read yet") : "MAC " + mac);
}

}  // namespace quenmar
