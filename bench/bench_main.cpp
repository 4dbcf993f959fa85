// tovask_bench: runs tovask against paced simulated boards over a matrix of chips, paths, baud
// rates and images, and prints what each job cost as a Markdown table. A program, not a test:
// its figures depend on the machine and its load.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bench/bench_case.h"
#include "bench/bench_options.h"
#include "bench/bench_table.h"

using namespace tovask::bench;
namespace testkit = tovask::testkit;

// Parses the command line, builds every case up front as the product of families, paths and baud
// rates with the chosen jobs inside each, then runs the cases one after another. Each row goes to
// standard error as its case finishes, and the whole table goes to standard output at the end. The
// exit status is 2 for a bad command line, 1 when any case failed, 0 otherwise.
int main(int argc, char** argv) {
  const auto parsed = parse_bench_options(std::vector<std::string>(argv + 1, argv + argc));
  if (std::holds_alternative<HelpRequested>(parsed)) {
    std::fputs(BENCH_USAGE, stdout);
    return 0;
  }
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "tovask_bench: %s\n%s", error->c_str(), BENCH_USAGE);
    return 2;
  }
  const auto& options = std::get<BenchOptions>(parsed);

  std::vector<BenchCase> cases;
  for (const auto& family : options.families)
    for (bool stub : options.stub_paths)
      for (std::uint32_t baud : options.bauds) {
        // A connect case ignores size (0), and a read case always reads read_mib of the board's
        // flash, whatever --size and --kind say.
        if (options.connects) {
          cases.push_back({family, stub, baud, BenchJob::connect, 0, testkit::ImageKind::firmware});
        }
        if (options.writes)
          for (std::uint32_t size : options.sizes_mib)
            for (testkit::ImageKind kind : options.kinds)
              cases.push_back({family, stub, baud, BenchJob::write, size, kind});
        if (options.reads) {
          cases.push_back({family, stub, baud, BenchJob::read, options.read_mib, testkit::ImageKind::random});
        }
        // Each size and kind gives two skip cases; with the defaults (2 sizes, 3 kinds) that is 6
        // writes and 12 skips per family, path and rate.
        if (options.skips)
          for (std::uint32_t size : options.sizes_mib)
            for (testkit::ImageKind kind : options.kinds)
              for (BenchJob job : {BenchJob::skip_unchanged, BenchJob::skip_one_changed})
                cases.push_back({family, stub, baud, job, size, kind});
      }

  std::string table = table_header();
  int failures = 0;
  std::size_t n = 0;
  for (const BenchCase& c : cases) {
    ++n;
    std::fprintf(stderr, "[%zu/%zu] %s %s %u baud %s %u MiB %s ...\n", n, cases.size(), c.family.c_str(),
                 c.stub ? "stub" : "--no-stub", c.baud, std::string(job_name(c.job)).c_str(), c.size_mib,
                 std::string(testkit::kind_name(c.kind)).c_str());
    const CaseResult r = run_case(c, TOVASK_PATH, TOVASK_BOARD_PATH);
    // A skipped case is not counted, so only cases that ran and failed change the exit status.
    if (r.failed) ++failures;
    const std::string row = table_row(c, r);
    std::fputs(row.c_str(), stderr);
    table += row;
  }
  std::cout << table << std::flush;
  return failures == 0 ? 0 : 1;
}
