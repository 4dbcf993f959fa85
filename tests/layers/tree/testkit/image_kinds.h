// The shared kit stands on the engine only.
#include "engine/common/bytes.h"
#include "bench/bench_case.h"
