#!/usr/bin/env bash
# Installs the Debian packages built in a build directory (scripts/package.sh) on this machine
# and checks them: tovask and tovask-board run from PATH, their manual pages and the bash
# completion are where man and bash look, and one job runs against the installed board.
# Needs root (or sudo). Usage: scripts/check_packages.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?usage: check_packages.sh BUILD_DIR}" && pwd)"
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
debs=("$build"/tovask_*.deb "$build"/tovask-board_*.deb)
compgen -G "$build/quenmar-lumbrel_*.deb" >/dev/null && debs+=("$build"/quenmar-lumbrel_*.deb)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}" >/dev/null

status=0
fail() { echo "check_packages: $*" >&2; status=1; }
for deb in "${debs[@]}"; do
  echo "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version): depends on $(dpkg-deb -f "$deb" Depends)"
done
[[ "$(command -v tovask)" == /usr/bin/tovask ]] || fail "tovask is not /usr/bin/tovask"
# Whole outputs first: grep -q leaving early would end the program with SIGPIPE.
version="$(tovask version)"
[[ "$version" == "tovask v"* ]] || fail "tovask version printed: $version"
board_help="$(tovask-board --help)"
[[ "$board_help" == *"--chip"* ]] || fail "tovask-board --help printed no options"
for page in tovask tovask-board; do
  [[ -f /usr/share/man/man1/$page.1.gz ]] || fail "no manual page for $page"
done
[[ -f /usr/share/bash-completion/completions/tovask ]] || fail "no bash completion for tovask"
bash -c 'source /usr/share/bash-completion/completions/tovask; COMP_WORDS=(tovask --chip ""); COMP_CWORD=2; _tovask;
         [[ "${COMPREPLY[*]}" == "auto esp8266 esp32 esp32c3" ]]' || fail "the completion does not offer the chips"
if [[ " ${debs[*]} " == *quenmar-lumbrel_* ]]; then
  [[ -x /usr/bin/quenmar-lumbrel ]] || fail "quenmar-lumbrel is not installed"
  [[ -f /usr/share/applications/quenmar-lumbrel.desktop ]] || fail "no .desktop entry"
fi

# One job against the installed board, through the installed engine.
scratch="$(mktemp -d)"
tovask-board --chip esp32 --flash "$scratch/flash.bin" --link "$scratch/board" >/dev/null 2>"$scratch/board.err" &
board=$!
trap 'kill $board 2>/dev/null; wait $board 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 50); do [[ -e "$scratch/board" ]] && break; sleep 0.1; done
head -c 65536 /dev/urandom >"$scratch/app.bin"
if tovask --port "$scratch/board" --baud 460800 write_flash 0x10000 "$scratch/app.bin" >"$scratch/job.log" 2>&1 &&
   cmp -s -n 65536 -i 0:65536 "$scratch/app.bin" "$scratch/flash.bin"; then
  echo "a job against the installed board wrote 64 KiB and the board's flash holds it"
else
  cat "$scratch/job.log" "$scratch/board.err" >&2
  fail "the job against the installed board failed"
fi
exit $status
