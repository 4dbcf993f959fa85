#!/usr/bin/env bash
# Sets up and builds, starts a simulated board on a pseudo-terminal and opens the desktop
# application against it, with a sample firmware file to flash.
# Usage: scripts/app-demo.sh [esp8266|esp32]  (the application writes at flash address 0,
# where an ESP8266 boots)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
chip="${1:-esp8266}"
"$root/scripts/setup.sh" "$build"

app="$build/app/quenmar-lumbrel"
# shellcheck source=scripts/simulated-board.sh
source "$root/scripts/simulated-board.sh"
# --boot: a host opening the port starts the image in the board's flash, as a monitor's reset
# does; a flasher's sync still reaches the loader.
start_simulated_board "$build/sim/tovask-board" "$chip" --boot

elf="$build/sim/sample_app/sample-app-$chip.elf"
monitor_hint=""
if [[ "$chip" == esp8266 && -f "$elf" ]]; then
  # The sample program (sim/sample_app/) as an image for address 0: it greets once it boots.
  "$build/engine/tovask" --chip esp8266 elf2image -o "$work/app-" "$elf" >/dev/null
  sample="$work/app-0x00000.bin"
  monitor_hint='   Switch on "Monitor" at 74880 before flashing to see the program greet after it.'
else
  # A sample firmware: an image header (magic 0xE9) followed by 256 KiB of varied bytes.
  sample="$work/sample-firmware.bin"
  { printf '\xe9\x01\x00\x20\x00\x00\x10\x40'; head -c 262144 /dev/urandom; } >"$sample"
fi

cat <<TEXT
== Simulated $chip board on $port (its flash: $work/flash.bin)
== In the window: choose "Auto-select" as the serial port (it finds the simulated board),
   pick the firmware file $sample
   and press "Flash Quenmar". Close the window to stop the board.
TEXT
[[ -z "$monitor_hint" ]] || echo "$monitor_hint"
# The board's pseudo-terminal is not a system serial port the port list shows: the
# auto-select entry leaves the port to the engine, which takes it from TOVASK_PORT.
TOVASK_PORT="$port" "$app"
