#!/usr/bin/env bash
# Builds the program and its benchmark in Release and measures both: the core costs next
# to their floors, then the whole program under Xvfb next to a bare Qt window reading the
# same list. Prints markdown tables.
#   bench/run.sh            at 1000, 10000, 100000 and 1000000 films: a million films make
#                           files of 3.2 GB, so the temporary folder needs some 16 GB free
#                           and the machine some 5 GB of memory
#   bench/run.sh N [N ...]  at these sizes only (bench/run.sh 10000: some 4 minutes with
#                           the first build, some 130 MB of temporary space)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DFILMS_BENCH=ON
cmake --build build-bench --parallel "${FILMS_JOBS:-6}" --target film_bench bare_window Project1
build-bench/bench/film_bench "$@"
sizes=()
[ $# -eq 0 ] || sizes=(--sizes "0$(printf ',%s' "$@")")
/usr/bin/python3 bench/startup.py build-bench/src/Project1 build-bench/bench/film_bench build-bench/bench/bare_window \
    "${sizes[@]}"
