/*
 * Builds the end-of-run table: a header row, one row per result, each column padded to its widest
 * cell, and a closing count line.
 */
#include "engine/cli/board_summary.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace tovask {

std::string board_summary(const std::vector<JobResult>& results) {
  using Row = std::array<std::string, 6>;
  // The header row takes part in the width calculation, so a column is never narrower than its
  // title.
  std::vector<Row> rows{{"Port", "Chip", "MAC", "Result", "Seconds", "Error"}};
  std::size_t ok = 0;
  for (const JobResult& r : results) {
    if (r.ok()) ++ok;
    std::string error = r.error.value_or("");
    // Newlines are flattened so that each board stays on one row.
    std::replace(error.begin(), error.end(), '\n', ' ');
    rows.push_back({r.port.empty() ? "-" : r.port, r.chip.empty() ? "-" : r.chip, r.mac.empty() ? "-" : r.mac,
                    r.ok() ? "ok" : "failed", fmt::format("{:.1f}", r.seconds), error});
  }
  std::array<std::size_t, 6> width{};
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  }
  std::string table;
  for (const Row& row : rows) {
    // Seconds are right-aligned. The error column is last and unpadded.
    std::string line = fmt::format("{:<{}}  {:<{}}  {:<{}}  {:<{}}  {:>{}}  {}", row[0], width[0], row[1], width[1],
                                   row[2], width[2], row[3], width[3], row[4], width[4], row[5]);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    table += line + "\n";
  }
  // Example: one result gives "1 board: 1 ok, 0 failed". The failed count is size minus ok.
  table += fmt::format("{} board{}: {} ok, {} failed\n", results.size(), results.size() == 1 ? "" : "s", ok,
                       results.size() - ok);
  return table;
}

}  // namespace tovask
