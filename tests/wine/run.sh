#!/usr/bin/env bash
# CTest's emulator for the cross-built tests: runs one QtTest program under Wine.
# scripts/windows.sh sets WINEPREFIX and DISPLAY (its own prefix and Xvfb) before CTest.
set -uo pipefail
wine=${FILMS_WINE:-/usr/lib/wine/wine64}
# Wine keeps QT_* of the Unix environment from the programs it runs and hands them WINEQT_*
# under the name QT_* instead (CTest sets QT_QPA_PLATFORM=offscreen for each test)
while IFS= read -r name; do
    export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_' || true)
# A QtTest program under Wine writes its log only to a console, not to a pipe or a file
# it inherits, so the log goes to a file of its own and is printed from there; Wine's own
# messages are printed when the program fails.
export WINEDEBUG=${WINEDEBUG:-err+all,fixme-all}
log=$(mktemp --suffix=.txt)
wine_log=$(mktemp)
trap 'rm -f "$log" "$wine_log"' EXIT
"$wine" "$@" -o "$log,txt" </dev/null >"$wine_log" 2>&1
status=$?
cat "$log"
if [ "$status" -ne 0 ]; then
    echo "--- Wine's output (exit status $status) ---"
    tail -c 20000 "$wine_log"
fi
exit "$status"
