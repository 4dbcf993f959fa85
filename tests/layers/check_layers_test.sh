#!/usr/bin/env bash
# The layer check on a small tree with one file per kind of fault (and one that is fine): it
# must fail and name exactly these includes.
# Usage: check_layers_test.sh <scripts/check_layers.sh> <tests/layers>
set -uo pipefail
check="$1"
here="$2"
if report="$("$check" "$here/tree")"; then
  echo "the layer check passed a tree that breaks the layering"
  exit 1
fi
diff -u "$here/expected.txt" - <<<"$report"
