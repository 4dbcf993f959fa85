#!/usr/bin/env bash
# Fails when a file includes a layer it must not know:
#   - the engine is layered common <- platform <- loader <- image <- cli; a layer includes only
#     its own and lower layers; the stub records (engine/stubs) include only common and are
#     included from loader up;
#   - the engine includes nothing of app/, sim/, tests/ or stub/, and only the platform layer
#     includes the system's terminal and serial-port headers;
#   - the stub firmware (stub/ outside stub/tools) includes no engine header but the plain-C
#     protocol header engine/loader/loader_protocol.h.
# Usage: scripts/check_layers.sh [source-root]   (default: this checkout)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

declare -A rank=([common]=0 [platform]=1 [stubs]=1 [loader]=2 [image]=3 [cli]=4)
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

check_engine_file() {
  local file="$1" layer="$2" line header kind target
  while IFS=$'\t' read -r line header kind; do
    if [[ "$kind" == angle ]]; then
      if [[ "$layer" != platform && "$header" =~ ^(termios\.h|asm/termbits\.h|libserialport\.h|sys/ioctl\.h)$ ]]; then
        report "$file" "$line" "$layer includes <$header>, which only the platform layer may use"
      fi
      continue
    fi
    case "$header" in
      app/* | sim/* | tests/* | stub/*)
        report "$file" "$line" "the engine includes $header (${header%%/*}/ is outside the engine)"
        ;;
      engine/*/*)
        target="${header#engine/}"
        target="${target%%/*}"
        if [[ -z "${rank[$target]+set}" ]]; then
          report "$file" "$line" "$header is in no known engine layer"
        elif [[ "$target" == stubs && "$layer" != stubs && ${rank[$layer]} -lt ${rank[loader]} ]]; then
          report "$file" "$line" "$layer includes $header (the stub records are for loader and above)"
        elif [[ "$target" != "$layer" && ${rank[$target]} -ge ${rank[$layer]} ]]; then
          report "$file" "$line" "$layer includes $header ($target is not below $layer)"
        fi
        ;;
    esac
  done < <(includes_of "$file")
}

check_firmware_file() {
  local file="$1" line header kind
  while IFS=$'\t' read -r line header kind; do
    [[ "$kind" == quote ]] || continue
    case "$header" in
      engine/loader/loader_protocol.h) ;;
      engine/* | app/* | sim/* | tests/*)
        report "$file" "$line" "the stub firmware includes $header (only engine/loader/loader_protocol.h is shared)"
        ;;
    esac
  done < <(includes_of "$file")
}

if [[ -d engine ]]; then
  while IFS= read -r -d '' file; do
    layer="${file#engine/}"
    layer="${layer%%/*}"
    [[ -n "${rank[$layer]+set}" ]] || continue  # engine/tovask.cpp, the program, may use any layer
    check_engine_file "$file" "$layer"
    checked=$((checked + 1))
  done < <(find engine -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0 | sort -z)
fi

if [[ -d stub ]]; then
  while IFS= read -r -d '' file; do
    check_firmware_file "$file"
    checked=$((checked + 1))
  done < <(find stub -path stub/tools -prune -o -type f \( -name '*.h' -o -name '*.c' -o -name '*.S' \) -print0 | sort -z)
fi

if ((violations > 0)); then
  echo "layers: $violations include(s) against the layering in $checked files"
  exit 1
fi
echo "layers: $checked files checked, every include within the layering"
