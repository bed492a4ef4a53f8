#!/usr/bin/env bash
# Checks the shape of the tree: every C++ file as .clang-format has it, and src/ clean of
# what .clang-tidy looks for (bugs clang can see, functions too long or too tangled to take
# in at once). clang-tidy reads the compile database of a build of its own, configured here,
# with only the files uic and moc write built.
#   scripts/lint.sh [build directory, default build-lint]
# JOBS (default: the cores) sets how many files clang-tidy reads at once.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-lint}
jobs=${JOBS:-$(nproc)}
# one version on every release: formatters of different versions disagree on the same file
tidy=clang-tidy-19
format=clang-format-19

echo "== clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 "$format" --dry-run -Werror

echo "== clang-tidy"
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DBUILD_TESTING=OFF >/dev/null
# the windows include the forms uic makes, and the sources moc reads
mapfile -t generated < <(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(.*_autogen\)$/\1/p')
cmake --build "$build" --parallel "$jobs" --target "${generated[@]}" >/dev/null
# the files of src/ that this system compiles: the other system's halves are left out
/usr/bin/python3 - "$build/compile_commands.json" "$PWD/src/" >"$build/lint-files" <<'PY'
import json, sys
database, under = sys.argv[1], sys.argv[2]
for entry in sorted({e["file"] for e in json.load(open(database))}):
    if entry.startswith(under):
        print(entry)
PY
# clang counts the warnings of Qt's headers that the checks leave out: not worth a line each
xargs -P "$jobs" -n 1 "$tidy" -p "$build" --quiet --warnings-as-errors='*' <"$build/lint-files" \
    2> >(grep -v '^[0-9]* warnings\? generated\.$' >&2)
echo "lint: clean"
