/*
 * Formats a board's progress event as its stage name, with a whole percentage when a total is
 * known.
 */
#include "engine/cli/board_lines.h"

#include <fmt/format.h>

namespace tovask {

std::string stage_text(const ProgressEvent& event) {
  std::string text(stage_name(event.stage));
  // Integer division truncates: 999 of 1000 shows 99 %. A zero total shows the name alone.
  if (event.total > 0) text += fmt::format(" {} %", event.done * 100 / event.total);
  return text;
}

}  // namespace tovask
