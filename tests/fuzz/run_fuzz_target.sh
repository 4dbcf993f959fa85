#!/usr/bin/env bash
# One short fuzz run as a test: the committed corpus replayed, then fresh inputs for a few
# seconds from a fixed seed. New inputs and any crash input stay in the build tree.
# Usage: run_fuzz_target.sh <fuzz-binary> <corpus-dir> <work-dir> <seconds>
set -euo pipefail
binary="$1" corpus="$2" work="$3" seconds="$4"
rm -rf "$work"
mkdir -p "$work/new" "$work/crashes"
exec "$binary" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/crashes/" "$work/new" "$corpus"
