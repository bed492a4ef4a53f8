#!/usr/bin/env bash
# Builds the program and its benchmark in Release and measures both: the core costs next
# to their floors, then the whole program under Xvfb next to a bare Qt window reading the
# same list. Prints markdown tables. A million films make files of 3.2 GB: the temporary
# folder needs some 16 GB free, and the machine some 5 GB of memory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DFILMS_BENCH=ON
cmake --build build-bench --parallel 6 --target film_bench bare_window Project1
build-bench/bench/film_bench "$@"
/usr/bin/python3 bench/startup.py build-bench/src/Project1 build-bench/bench/film_bench build-bench/bench/bare_window
