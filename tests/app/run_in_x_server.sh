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
# A 24-bit screen big enough for the window at 200 % scaling. A window manager (openbox) runs
# in it, as on a desktop, so windows are placed, decorated and focused the way users see them.
if ! command -v openbox >/dev/null; then
  echo "SKIPPED: openbox not installed (Debian package openbox); the GUI tests run under a window manager" >&2
  exit 77
fi
# shellcheck disable=SC2016  # the inner script expands its own variables
exec xvfb-run --auto-servernum --server-args="-screen 0 1920x1400x24 -nolisten tcp" \
  bash -c 'openbox --sm-disable >/dev/null 2>&1 &
           wm=$!
           # Up to 5 s for the window manager to take the screen (it then answers for its
           # desktops) before the first window opens.
           for _ in $(seq 50); do
             xdotool get_num_desktops >/dev/null 2>&1 && break
             sleep 0.1
           done
           xdotool get_num_desktops >/dev/null 2>&1 || echo "warning: the window manager did not start" >&2
           "$@"
           status=$?
           kill "$wm" 2>/dev/null
           wait "$wm" 2>/dev/null
           exit $status' run_in_x_server "$@"
