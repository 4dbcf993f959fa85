#!/usr/bin/env bash
# Builds tovask, the simulated board and the benchmark, then runs the benchmark and prints its
# Markdown table. The figures come from paced simulated boards and depend on the machine and
# its load.
# Usage: scripts/bench.sh [build-dir] [tovask_bench options...]
#   scripts/bench.sh build --quick
#   scripts/bench.sh build --family esp32 --path stub --baud 921600,2000000 --size 1,4
# With no options it runs the whole matrix, which takes a long while.
#   scripts/bench.sh [build-dir] boards [tovask_boards_bench options...]
# measures many boards flashed at once instead (e.g. boards --boards 1,4,8,16 --image-kib 1024).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=build
if [[ $# -gt 0 && "$1" != -* ]]; then
  build="$1"
  shift
fi
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if [[ $# -gt 0 && "$1" == boards ]]; then
  shift
  cmake --build "$build" --target tovask_boards_bench -j2 >/dev/null
  exec "$build/bench/tovask_boards_bench" "$@"
fi
cmake --build "$build" --target tovask_bench -j2 >/dev/null
"$build/bench/tovask_bench" "$@"
