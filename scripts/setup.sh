#!/usr/bin/env bash
# Installs what the build needs (quietly, only what is missing), then configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true

mapfile -t wanted < <(grep -v -e '^#' -e '^$' "$root/scripts/deps.txt")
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
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
