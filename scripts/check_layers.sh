#!/usr/bin/env bash
# Fails when a file includes something its folder must not know. The allowed directions, in
# one place:
#
#   folder       may include (quoted includes that name a top folder)
#   protocol     protocol only (the wire protocol both ends share: packet layout, SLIP)
#   engine       engine and protocol; inside it the layers common <- platform, stubs <- chips <-
#                loader, image <- cli, each including only its own and lower layers (loader and
#                image know nothing of each other; platform and stubs neither); the stub records
#                (engine/stubs) include only common and are included from chips up; only the
#                platform layer includes the system's terminal and serial-port headers
#   stub         stub, and of the protocol only its plain-C header protocol/loader_protocol.h
#                (the firmware)
#   stub/tools   stub, engine, protocol (host programs that cut and check the stub records)
#   sim          sim, stub/core (the board plays the stub's core on the host), protocol, and of
#                the engine only its common layer
#   app          app, engine, protocol
#   testkit      testkit, engine, protocol (what the tests and the benchmark share)
#   bench        bench, testkit, engine, protocol
#   tests        tests, testkit, engine, protocol, stub, sim, app
#   packaging    packaging, engine, sim (the documentation writer reads both programs' tables)
#
# Nothing includes tests/ or bench/ from outside them, nor builds their sources (a CMake file
# outside them that names ${PROJECT_SOURCE_DIR}/tests/ or /bench/). A quoted include that names no top
# folder is the including folder's own (a file beside it, or its target's include path).
# Usage: scripts/check_layers.sh [source-root]   (default: this checkout)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

declare -A may_include=(
  [protocol]="protocol"
  [engine]="engine protocol"
  [stub]="stub protocol/loader_protocol.h"
  [stub/tools]="stub engine protocol"
  [sim]="sim stub/core protocol engine/common"
  [app]="app engine protocol"
  [testkit]="testkit engine protocol"
  [bench]="bench testkit engine protocol"
  [tests]="tests testkit engine protocol stub sim app"
  [packaging]="packaging engine sim"
)
top_folders=(protocol engine stub sim app testkit bench tests packaging)

declare -A rank=([common]=0 [platform]=1 [stubs]=1 [chips]=2 [loader]=3 [image]=3 [cli]=4)
violations=0
checked=0

report() {
  echo "$1:$2: $3"
  violations=$((violations + 1))
}

# Prints "line<TAB>header<TAB>kind" for each #include of a file (kind: quote or angle).
includes_of() {
  awk '/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]/ {
    header = $0
    sub(/^[^<"]*/, "", header)
    kind = substr(header, 1, 1) == "<" ? "angle" : "quote"
    header = substr(header, 2)
    sub(/[">].*$/, "", header)
    print FNR "\t" header "\t" kind
  }' "$1"
}

# The row of the table a file falls under: its top folder, or stub/tools.
folder_of() {
  case "$1" in
    stub/tools/*) echo stub/tools ;;
    *) echo "${1%%/*}" ;;
  esac
}

# Whether `header` is within one of the space-separated entries (a folder or a single file).
allowed() {
  local header="$1" entry
  for entry in $2; do
    [[ "$header" == "$entry" || "$header" == "$entry"/* ]] && return 0
  done
  return 1
}

names_top_folder() {
  local folder
  for folder in "${top_folders[@]}"; do
    [[ "$1" == "$folder"/* ]] && return 0
  done
  return 1
}

check_folder_edges() {
  local file="$1" folder="$2" line header kind
  while IFS=$'\t' read -r line header kind; do
    [[ "$kind" == quote ]] || continue
    names_top_folder "$header" || continue
    if ! allowed "$header" "${may_include[$folder]}"; then
      report "$file" "$line" "$folder includes $header ($folder may include only: ${may_include[$folder]})"
    fi
  done < <(includes_of "$file")
}

check_engine_layers() {
  local file="$1" layer="$2" line header kind target
  while IFS=$'\t' read -r line header kind; do
    if [[ "$kind" == angle ]]; then
      if [[ "$layer" != platform && "$header" =~ ^(termios\.h|asm/termbits\.h|libserialport\.h|sys/ioctl\.h)$ ]]; then
        report "$file" "$line" "$layer includes <$header>, which only the platform layer may use"
      fi
      continue
    fi
    case "$header" in
      engine/*/*)
        target="${header#engine/}"
        target="${target%%/*}"
        if [[ -z "${rank[$target]+set}" ]]; then
          report "$file" "$line" "$header is in no known engine layer"
        elif [[ "$target" == stubs && "$layer" != stubs && ${rank[$layer]} -lt ${rank[chips]} ]]; then
          report "$file" "$line" "$layer includes $header (the stub records are for chips and above)"
        elif [[ "$target" != "$layer" && ${rank[$target]} -ge ${rank[$layer]} ]]; then
          report "$file" "$line" "$layer includes $header ($target is not below $layer)"
        fi
        ;;
    esac
  done < <(includes_of "$file")
}

present=()
for folder in "${top_folders[@]}"; do
  [[ -d "$folder" ]] && present+=("$folder")
done

while IFS= read -r -d '' file; do
  folder="$(folder_of "$file")"
  check_folder_edges "$file" "$folder"
  if [[ "$folder" == engine ]]; then
    layer="${file#engine/}"
    layer="${layer%%/*}"
    # engine/tovask.cpp, the program, may use any layer.
    [[ "$file" == engine/*/* && -n "${rank[$layer]+set}" ]] && check_engine_layers "$file" "$layer"
  fi
  checked=$((checked + 1))
  # tests/layers/tree is this check's own test tree, full of faults on purpose.
done < <(((${#present[@]})) && find "${present[@]}" -path tests/layers/tree -prune -o -type f \
  \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.S' -o -name '*.inc' \) -print0 | sort -z)

# The build files: no target compiles a test's or the benchmark's sources from elsewhere.
while IFS= read -r -d '' file; do
  folder="${file%%/*}"
  while IFS=: read -r line text; do
    for private in tests bench; do
      if [[ "$folder" != "$private" && "$text" == *'${PROJECT_SOURCE_DIR}/'"$private"/* ]]; then
        report "$file" "$line" "$folder builds from $private/ (only $private/ itself may)"
      fi
    done
  done < <(grep -n 'PROJECT_SOURCE_DIR}/\(tests\|bench\)/' "$file" || true)
  checked=$((checked + 1))
done < <(((${#present[@]})) && find "${present[@]}" -path tests/layers/tree -prune -o -type f \
  \( -name CMakeLists.txt -o -name '*.cmake' \) -print0 | sort -z)

if ((violations > 0)); then
  echo "layers: $violations reference(s) against the layering in $checked files"
  exit 1
fi
echo "layers: $checked files checked, every include within the layering"
