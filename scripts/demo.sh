#!/usr/bin/env bash
# Sets up, builds, starts a simulated board on a pseudo-terminal and runs the engine against
# it. Usage: scripts/demo.sh [esp8266|esp32]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
chip="${1:-esp8266}"
"$root/scripts/setup.sh" "$build"

board="$build/sim/tovask-board"
tovask="$build/engine/tovask"
work="$(mktemp -d)"
board_pid=""
cleanup() {
  [[ -n "$board_pid" ]] && kill "$board_pid" 2>/dev/null && wait "$board_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$board" --chip "$chip" --flash "$work/flash.bin" >"$work/board.out" &
board_pid=$!
for _ in $(seq 100); do [[ -s "$work/board.out" ]] && break; sleep 0.1; done
port="$(head -n1 "$work/board.out")"
[[ -n "$port" ]] || { echo "The simulated board did not start" >&2; exit 1; }
echo "== Simulated $chip board on $port"

run() {
  echo "== tovask $*"
  "$tovask" --port "$port" "$@"
}
run --no-stub read_mac
run --no-stub --baud 460800 flash_id
run --no-stub chip_id
run --no-stub write_flash_status --bytes 1 0x00
run --no-stub --after no_reset read_flash_status
