#!/usr/bin/env bash
# Installs what is missing, builds the program with its tests and runs them; then builds
# them again with AddressSanitizer and UndefinedBehaviorSanitizer (CMakePresets.json) and
# runs them there, and runs each fuzz target for a minute; last, the Windows build: the
# .exe and its tests cross-built, run under Wine, and the portable .zip (scripts/windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test --parallel
ctest --test-dir build-test --output-on-failure --parallel "$(nproc)"

cmake --preset asan
cmake --build --preset asan --parallel
ctest --preset asan --parallel "$(nproc)"
scripts/fuzz.sh build-asan 60
scripts/windows.sh
