#!/usr/bin/env bash
# Sets up, builds, starts a simulated board on a pseudo-terminal and runs the engine against
# it. Usage: scripts/demo.sh [esp32|esp8266]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
chip="${1:-esp32}"
"$root/scripts/setup.sh" "$build"

tovask="$build/engine/tovask"
# shellcheck source=scripts/simulated-board.sh
source "$root/scripts/simulated-board.sh"
start_simulated_board "$build/sim/tovask-board" "$chip"
echo "== Simulated $chip board on $port"

run() {
  echo "== tovask $*"
  "$tovask" --port "$port" "$@"
}

# A sample firmware: an image header (magic 0xE9) followed by 64 KiB of pattern.
sample="$work/sample-firmware.bin"
{ printf '\xe9\x01\x00\x20\x00\x00\x10\x40'; head -c 65536 /dev/zero | tr '\0' '\125'; } >"$sample"
boot_offset=0x0
[[ "$chip" == esp32 ]] && boot_offset=0x1000

# The desktop application's job: the engine uploads its flasher stub, which the board runs
# on the emulated chip, raises the line to 460800 baud and writes compressed.
run --baud 460800 --after no_reset write_flash --flash_mode dio "$boot_offset" "$sample"
run verify_flash --flash_mode dio "$boot_offset" "$sample"
run flash_id
