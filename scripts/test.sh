#!/usr/bin/env bash
# Sets up, builds and runs every test. Usage: scripts/test.sh [build-dir] [extra cmake args...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
# Everything, also in a build directory the demo configured with less.
"$root/scripts/setup.sh" "$build" -DBUILD_TESTING=ON -DTOVASK_BUILD_APP=ON "${@:2}"
# Tests that keep a core busy take one of nproc "cores" slots; the fault matrix's cases take one
# of 8 "waits" slots and the longest waits none (tests/CMakeLists.txt, tests/test_schedule.cmake),
# so ctest may start more tests than there are cores.
cores="$(nproc)"
spec="$(cd "$build" && pwd)/test-resources.json"
printf '{"version":{"major":1,"minor":0},"local":[{"cores":[{"id":"all","slots":%d}],"waits":[{"id":"all","slots":8}]}]}\n' \
  "$cores" >"$spec"
status=0
ctest --test-dir "$build" --output-on-failure -j"$((cores + 16))" --resource-spec-file "$spec" || status=$?
# Where the time went: the slowest tests of this run.
log="$build/Testing/Temporary/LastTest.log"
if [[ -f "$log" ]]; then
  echo "Slowest tests of this run:"
  grep -E '^[0-9]+/[0-9]+ Test: |^Test time = ' "$log" | paste - - |
    sed -E 's|^[0-9]+/[0-9]+ Test: (.*)\tTest time = +([0-9.]+) sec.*|\2 \1|' | sort -rn |
    awk 'NR <= 10 {printf "  %7.1f s  %s\n", $1, $2}'
fi
exit "$status"
