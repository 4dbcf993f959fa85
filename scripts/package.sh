#!/usr/bin/env bash
# Builds the Debian packages: tovask (the engine, its manual page and bash completion),
# tovask-board (the simulated board and its manual page) and quenmar-lumbrel (the desktop
# application), into the build directory (default build-pkg). Install them with
#   sudo apt-get install ./build-pkg/tovask_*.deb ./build-pkg/tovask-board_*.deb ./build-pkg/quenmar-lumbrel_*.deb
# Usage: scripts/package.sh [build-dir]
#   An existing build directory (such as the tests' own) is packaged as it is configured.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-pkg}"
if [[ -f "$build/CMakeCache.txt" ]]; then
  cmake --build "$build" -j"$(nproc)"
else
  "$root/scripts/setup.sh" "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release
fi
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls -1 "$build"/*.deb
