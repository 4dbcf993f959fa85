#!/usr/bin/env bash
# Installs what the build needs (quietly, only what is missing), then configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
# TOVASK_SETUP=demo installs and builds only what the demo runs: the engine, the simulated
# board and the sample application (no tests, no desktop application).
# TOVASK_SETUP=deps only installs (CI times the install apart from the builds).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true

demo=false
[[ "${TOVASK_SETUP:-}" == demo ]] && demo=true
deps="$root/scripts/deps.txt"
$demo && deps="$root/scripts/deps-demo.txt"
mapfile -t wanted < <(grep -v -e '^#' -e '^$' "$deps")
if [[ "${CI:-}" == "true" || "${TOVASK_CI_DEPS:-OFF}" == "ON" ]]; then
  mapfile -t ci_wanted < <(grep -v -e '^#' -e '^$' "$root/scripts/deps-ci.txt")
  wanted+=("${ci_wanted[@]}")
fi
if [[ "${TOVASK_BUILD_APP:-OFF}" == "ON" ]]; then
  wanted+=(libwxgtk3.2-dev nlohmann-json3-dev)
fi
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  # sudo starts apt-get with a clean environment: the setting has to go through env.
  apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
      echo "Missing Debian packages: ${missing[*]}" >&2
      echo "Installing them needs root, and this machine has no sudo. As root, run:" >&2
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
      echo "then run $0 again." >&2
      exit 1
    fi
    apt=(sudo "${apt[@]}")
  fi
  echo "Installing: ${missing[*]}"
  "${apt[@]}" update -qq
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

[[ "${TOVASK_SETUP:-}" == deps ]] && exit 0
if $demo; then
  # A build directory configured before keeps its settings; a new one leaves out the tests
  # and the desktop application, which the demo does not run.
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
      -DTOVASK_BUILD_APP=OFF "$@" >/dev/null
  fi
  cmake --build "$build" -j"$(nproc)" --target tovask tovask-board sample_app
  exit 0
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
