/*
 * Renders a case and its result as one Markdown row under a fixed header of fifteen columns.
 * table_row picks one of three shapes: a skipped case, or a failure that sent nothing to the
 * board, puts its reason in the wall column and leaves the remaining eight cells empty, while any
 * other result, failed or not, fills every figure.
 */
#include "bench/bench_table.h"

#include <cstdio>

namespace tovask::bench {

namespace {

// Formats one double through a printf pattern into a 48-byte buffer; snprintf cuts longer output
// instead of overflowing it.
std::string format(const char* pattern, double value) {
  char text[48];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

}  // namespace

std::string table_header() {
  return "| chip | path | baud | job | size | content (deflates to) | wall s | wire bytes to / from board | "
         "wire limit s | flash s | wall / max(wire, flash) | host CPU ms/MiB | peak MiB | after connection s | "
         "notes |\n"
         "|---|---|---:|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
}

std::string table_row(const BenchCase& c, const CaseResult& r) {
  const bool skip = c.job == BenchJob::skip_unchanged || c.job == BenchJob::skip_one_changed;
  std::string content;
  if (c.job == BenchJob::connect) {
    content = "-";
  } else if (c.job == BenchJob::read) {
    content = "random";
  } else {
    content = std::string(testkit::kind_name(c.kind));
    // A skipped case gets no percentage, since its deflate_ratio still holds its default of 1; a
    // ratio of 0.37 shows as ' (37 %)'.
    if (!r.skipped) content += format(" (%.0f %%)", r.deflate_ratio * 100.0);
    if (skip) content += c.job == BenchJob::skip_unchanged ? ", unchanged" : ", 1 sector changed";
  }
  std::string row = "| " + c.family + " | " + (c.stub ? "stub" : "--no-stub") + " | " + std::to_string(c.baud) + " | " +
                    std::string(job_name(c.job)) + " | " +
                    (c.job == BenchJob::connect ? std::string("-") : std::to_string(c.size_mib) + " MiB") + " | " +
                    content + " | ";
  if (r.skipped) return row + "skipped: " + *r.skipped + " | | | | | | | | |\n";
  // A failure after traffic keeps its full row, with the reason beside the wall time.
  if (r.failed && r.to_board == 0)
    return row + "FAILED: " + *r.failed + format(" (after %.1f s)", r.wall_s) + " | | | | | | | | |\n";
  row += format("%.2f", r.wall_s) + (r.failed ? " (FAILED: " + *r.failed + ")" : std::string()) + " | " +
         std::to_string(r.to_board) + " / " + std::to_string(r.from_board) + " | " + format("%.2f", r.wire_limit_s) +
         " | " + format("%.2f", r.flash_s) + " | " + format("%.2f", r.ratio) + " | " + format("%.0f", r.cpu_ms_per_mib) +
         " | " + format("%.1f", r.peak_rss_mib) + " | " +
         (r.after_connection_s >= 0 ? format("%.2f", r.after_connection_s) : std::string("-")) + " | " + r.notes +
         " |\n";
  return row;
}

}  // namespace tovask::bench
