#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that a Linux desktop finds the
# application there: both programs, the About page's pictures, the .desktop entry and the icons.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
status=0
for file in bin/tovask bin/quenmar-lumbrel \
            share/quenmar-lumbrel/images/icon-64.png share/quenmar-lumbrel/images/espressif-64.png \
            share/quenmar-lumbrel/images/board-64.png share/quenmar-lumbrel/images/toolkit-64.png \
            share/quenmar-lumbrel/images/donate.png share/applications/quenmar-lumbrel.desktop \
            share/icons/hicolor/256x256/apps/quenmar-lumbrel.png share/icons/hicolor/64x64/apps/quenmar-lumbrel.png; do
  [[ -f "$prefix/$file" ]] || { echo "not installed: $file"; status=1; }
done
for program in bin/tovask bin/quenmar-lumbrel; do
  [[ -x "$prefix/$program" ]] || { echo "not executable: $program"; status=1; }
done
desktop="$prefix/share/applications/quenmar-lumbrel.desktop"
grep -qx 'Exec=quenmar-lumbrel' "$desktop" || { echo "the .desktop entry does not start quenmar-lumbrel"; status=1; }
grep -qx 'Icon=quenmar-lumbrel' "$desktop" || { echo "the .desktop entry names another icon"; status=1; }
exit $status
