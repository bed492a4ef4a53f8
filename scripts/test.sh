#!/usr/bin/env bash
# Installs what is missing; checks the shape of the tree (scripts/lint.sh: the format, and
# clang-tidy's bugprone checks and limits on a function's size and complexity); builds the
# program with its tests, a compiler warning stopping the build, and runs them; then builds
# them again with AddressSanitizer and UndefinedBehaviorSanitizer (CMakePresets.json) and
# runs them there (the Debian package's roads, which test the package and not the build,
# only once), and runs each fuzz target for a minute; last, the Windows build: the .exe
# and its tests cross-built, run under Wine, and the portable .zip (scripts/windows.sh).
# Nothing is installed on the machine but the build's own tools: the Debian package is
# tried out on a throwaway Debian root.
#   FILMS_JOBS=N scripts/test.sh   at most N compilers and N tests at once (default: one
#                                  for each processor)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${FILMS_JOBS:-$(nproc)}
export FILMS_JOBS=$jobs
scripts/install-deps.sh
JOBS=$jobs scripts/lint.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFILMS_WERROR=ON
cmake --build build-test --parallel "$jobs"
ctest --test-dir build-test --output-on-failure --parallel "$jobs"

cmake --preset asan -DFILMS_WERROR=ON
cmake --build --preset asan --parallel "$jobs"
ctest --preset asan --parallel "$jobs" --label-exclude package
scripts/fuzz.sh build-asan 60
scripts/windows.sh
