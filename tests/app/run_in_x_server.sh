#!/usr/bin/env bash
# Runs a GUI test program in its own virtual X server. Exits 77 (skipped) with the reason when
# no X server can be started here.
set -uo pipefail
if ! command -v xvfb-run >/dev/null || ! command -v Xvfb >/dev/null; then
  echo "SKIPPED: xvfb-run/Xvfb not installed (Debian package xvfb); the GUI tests need an X server" >&2
  exit 77
fi
if ! command -v xauth >/dev/null; then
  echo "SKIPPED: xauth not installed (Debian package xauth); xvfb-run needs it" >&2
  exit 77
fi
# A 24-bit screen big enough for the window at 200 % scaling.
exec xvfb-run --auto-servernum --server-args="-screen 0 1920x1400x24 -nolisten tcp" "$@"
