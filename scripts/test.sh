#!/usr/bin/env bash
# Sets up, builds and runs every test. Usage: scripts/test.sh [build-dir] [extra cmake args...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
# Everything, also in a build directory the demo configured with less.
"$root/scripts/setup.sh" "$build" -DBUILD_TESTING=ON -DTOVASK_BUILD_APP=ON "${@:2}"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
