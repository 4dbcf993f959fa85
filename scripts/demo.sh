#!/usr/bin/env bash
# Sets up, builds, starts a simulated board on a pseudo-terminal and runs the engine against
# it: a small real program is turned into a firmware image, written and verified through our
# flasher stub as the desktop application does, and then seen booting in the serial monitor.
# Usage: scripts/demo.sh [esp32|esp8266|esp32c3]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
chip="${1:-esp32}"
case "$chip" in
  esp32 | esp8266 | esp32c3) ;;
  *)
    echo "Unknown chip '$chip': give esp32, esp8266 or esp32c3" >&2
    exit 2
    ;;
esac
TOVASK_SETUP=demo "$root/scripts/setup.sh" "$build"

tovask="$build/engine/tovask"
# shellcheck source=scripts/simulated-board.sh
source "$root/scripts/simulated-board.sh"
# --boot: a host opening the port resets the board into its program, as a monitor's reset does.
start_simulated_board "$build/sim/tovask-board" "$chip" --boot
echo "== Simulated $chip board on $port"

run() {
  echo "== tovask $*"
  "$tovask" --port "$port" "$@"
}

# The sample application (sim/sample_app/, cross-compiled by the build) made into an image.
elf="$build/sim/sample_app/sample-app-$chip.elf"
if [[ ! -f "$elf" ]]; then
  echo "The sample application for $chip was not built (are the lx106 and RISC-V cross compilers installed?)" >&2
  exit 1
fi
echo "== tovask --chip $chip elf2image $elf"
if [[ "$chip" == esp8266 ]]; then
  "$tovask" --chip esp8266 elf2image -o "$work/app-" "$elf"  # writes app-0x00000.bin
  image="$work/app-0x00000.bin" boot_offset=0x0 monitor_baud=74880
else
  # The ESP32's ROM boots from 0x1000, the ESP32-C3's from 0x0.
  "$tovask" --chip "$chip" elf2image -o "$work/app.bin" "$elf"
  boot_offset=0x1000
  [[ "$chip" == esp32c3 ]] && boot_offset=0x0
  image="$work/app.bin" monitor_baud=115200
fi

# The desktop application's job: the engine uploads its flasher stub, which the board runs
# on the emulated chip, raises the line to 460800 baud and writes compressed.
run --baud 460800 --after no_reset write_flash --flash_mode dio "$boot_offset" "$image"
run verify_flash --flash_mode dio "$boot_offset" "$image"
run flash_id
# The chip's ROM boots the image; the program greets and echoes what it is sent. (The
# ESP8266's ROM and program talk at 74880 baud with its 26 MHz crystal.)
# The line is typed once the program has started: what reaches a chip while its ROM boots is lost.
echo "== (sleep 0.5; echo 'hello, board') | tovask monitor --monitor-baud $monitor_baud --duration 2"
(sleep 0.5; echo "hello, board") | "$tovask" --port "$port" monitor --monitor-baud "$monitor_baud" --duration 2
