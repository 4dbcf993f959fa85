#!/usr/bin/env bash
# Longer fuzz runs: builds the fuzz targets with clang and runs each for the given seconds
# (default 300), one after another, growing a working corpus under the build directory.
# Inputs that crash are kept there as crash-*, timeout-* or leak-* files; the script ends
# with status 1 when any target failed and names them.
# Usage: scripts/fuzz.sh [seconds] [target...]   (targets: slip_decoder response_decoder
# stub_requests firmware_image elf_file argument_file settings_file; default all)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
shift || true
build="${TOVASK_FUZZ_BUILD:-$root/build-fuzz}"
all=(slip_decoder response_decoder stub_requests firmware_image elf_file argument_file settings_file)
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVASK_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for t in "${targets[@]}"; do
  work="$build/fuzz-runs/$t"
  mkdir -p "$work/corpus" "$work/crashes"
  echo "== $t: ${seconds}s =="
  if ! "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=20000 \
      -print_final_stats=1 -artifact_prefix="$work/crashes/" "$work/corpus" "$root/tests/fuzz/corpus/$t" \
      2>"$work/log.txt"; then
    failed+=("$t")
    tail -40 "$work/log.txt"
  else
    grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)" "$work/log.txt" || true
  fi
done
if ((${#failed[@]})); then
  echo "Failed: ${failed[*]} (inputs under $build/fuzz-runs/<target>/crashes/)" >&2
  exit 1
fi
echo "All targets ran ${seconds}s without a fault."
