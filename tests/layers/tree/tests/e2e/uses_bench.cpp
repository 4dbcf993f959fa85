// Tests may use every folder but the benchmark.
#include "bench/bench_case.h"
#include "sim/board.h"
#include "app/main_window.h"
#include "stub/core/stub_core.h"
#include "testkit/image_kinds.h"
#include "support/temp_dir.h"
