#include "bench/bench_table.h"

#include <cstdio>

namespace tovask::bench {

namespace {

std::string format(const char* pattern, double value) {
  char text[48];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

}  // namespace

std::string table_header() {
  return "| chip | path | baud | job | size | content (deflates to) | wall s | wire bytes to / from board | "
         "wire limit s | flash s | wall / max(wire, flash) | host CPU ms/MiB | peak MiB |\n"
         "|---|---|---:|---|---:|---|---:|---:|---:|---:|---:|---:|---:|\n";
}

std::string table_row(const BenchCase& c, const CaseResult& r) {
  std::string row = "| " + c.family + " | " + (c.stub ? "stub" : "--no-stub") + " | " + std::to_string(c.baud) + " | " +
                    (c.write ? "write_flash" : "read_flash") + " | " + std::to_string(c.size_mib) + " MiB | " +
                    (!c.write    ? std::string("random")
                     : r.skipped ? std::string(kind_name(c.kind))
                                 : std::string(kind_name(c.kind)) + format(" (%.0f %%)", r.deflate_ratio * 100.0)) +
                    " | ";
  if (r.skipped) return row + "skipped: " + *r.skipped + " | | | | | | |\n";
  if (r.failed && r.to_board == 0)
    return row + "FAILED: " + *r.failed + format(" (after %.1f s)", r.wall_s) + " | | | | | | |\n";
  row += format("%.2f", r.wall_s) + (r.failed ? " (FAILED: " + *r.failed + ")" : std::string()) + " | " +
         std::to_string(r.to_board) + " / " + std::to_string(r.from_board) + " | " + format("%.2f", r.wire_limit_s) +
         " | " + format("%.2f", r.flash_s) + " | " + format("%.2f", r.ratio) + " | " + format("%.0f", r.cpu_ms_per_mib) +
         " | " + format("%.1f", r.peak_rss_mib) + " |\n";
  return row;
}

}  // namespace tovask::bench
