#!/usr/bin/env bash
# CTest's emulator for the cross-built tests: runs one QtTest program under Wine.
# scripts/windows.sh sets WINEPREFIX and DISPLAY (its own prefix and Xvfb) before CTest.
# A QtTest program under Wine writes its log only to a console, not to a pipe or a file
# it inherits, so the log goes to a file of its own and is printed from there.
set -uo pipefail
wine=${FILMS_WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=${WINEDEBUG:--all}
# Wine keeps QT_* of the Unix environment from the Windows program and hands it WINEQT_*
# under the name QT_* instead (CTest sets QT_QPA_PLATFORM=offscreen for each test)
while IFS= read -r name; do
    export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_' || true)
log=$(mktemp --suffix=.txt)
trap 'rm -f "$log"' EXIT
"$wine" "$@" -o "$log,txt"
status=$?
cat "$log"
exit "$status"
