#pragma once
// The benchmark's figures as a Markdown table.

#include <string>
#include <utility>
#include <vector>

#include "bench/bench_case.h"

namespace tovask::bench {

std::string table_header();
std::string table_row(const BenchCase& c, const CaseResult& r);

}  // namespace tovask::bench
