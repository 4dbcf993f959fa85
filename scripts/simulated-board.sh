# Sourced by the demo scripts: starts a simulated board on a pseudo-terminal in a scratch
# directory and stops it (and removes the directory) when the script exits.
# Usage: start_simulated_board BOARD_PROGRAM CHIP [BOARD OPTIONS...]; sets $work and $port.
work="$(mktemp -d)"
board_pid=""
cleanup() {
  [[ -n "$board_pid" ]] && kill "$board_pid" 2>/dev/null && wait "$board_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

start_simulated_board() {
  "$1" --chip "$2" --flash "$work/flash.bin" "${@:3}" >"$work/board.out" &
  board_pid=$!
  for _ in $(seq 100); do [[ -s "$work/board.out" ]] && break; sleep 0.1; done
  port="$(head -n1 "$work/board.out")"
  [[ -n "$port" ]] || { echo "The simulated board did not start" >&2; exit 1; }
}
