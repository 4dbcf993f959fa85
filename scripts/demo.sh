#!/usr/bin/env bash
# Sets up, builds, starts a simulated ESP8266 board on a pseudo-terminal and runs the
# engine against it. Usage: scripts/demo.sh [esp8266|esp32]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
chip="${1:-esp8266}"
"$root/scripts/setup.sh" "$build"

board="$build/sim/tovask-board"
tovask="$build/engine/tovask"
if [[ ! -x "$board" || ! -x "$tovask" ]]; then
  echo "Built. (The simulated board and the tovask command line are not part of this build yet.)"
  exit 0
fi

work="$(mktemp -d)"
trap 'kill "$board_pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
"$board" --chip "$chip" --flash "$work/flash.bin" >"$work/board.out" 2>"$work/board.err" &
board_pid=$!
for _ in $(seq 50); do [[ -s "$work/board.out" ]] && break; sleep 0.1; done
port="$(head -n1 "$work/board.out")"
echo "Simulated $chip board on $port"

sample="$work/sample-firmware.bin"
head -c 200000 /dev/urandom >"$sample"
"$tovask" --port "$port" --no-stub read_mac
if "$tovask" --port "$port" write_flash 0x0 "$sample" 2>/dev/null; then
  "$tovask" --port "$port" verify_flash 0x0 "$sample"
fi
