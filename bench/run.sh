#!/usr/bin/env bash
# Builds the program and its benchmark in Release and measures both: the core costs next
# to their floors, then the whole program under Xvfb next to a bare Qt window reading the
# same list. Prints markdown tables.
#   bench/run.sh            at 1000, 10000, 100000 and 1000000 films: a million films make
#                           files of 3.2 GB, so the temporary folder needs some 16 GB free
#                           and the machine some 5 GB of memory
#   bench/run.sh N [N ...]  at these sizes only (bench/run.sh 10000: some 4 minutes with
#                           the first build, some 130 MB of temporary space)
#   bench/run.sh --against COMMIT [N ...]
#                           also the start of COMMIT's program beside this one's, in the
#                           same runs: COMMIT is checked out in a worktree beside this tree
#                           (../bench-COMMIT, kept for the next run) and built there
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs="${FILMS_JOBS:-6}"
against=()
if [ "${1:-}" = --against ]; then
    commit=$(git rev-parse --short "${2:?--against takes a commit}^{commit}")
    shift 2
    tree="$(cd .. && pwd)/bench-$commit"
    [ -d "$tree" ] || git worktree add --detach "$tree" "$commit"
    cmake -S "$tree" -B "$tree/build-bench" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    cmake --build "$tree/build-bench" --parallel "$jobs" --target Project1
    against=(--against "$commit=$tree/build-bench/src/Project1")
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DFILMS_BENCH=ON
cmake --build build-bench --parallel "$jobs" --target film_bench bare_window Project1
build-bench/bench/film_bench "$@"
sizes=()
[ $# -eq 0 ] || sizes=(--sizes "0$(printf ',%s' "$@")")
/usr/bin/python3 bench/startup.py build-bench/src/Project1 build-bench/bench/film_bench build-bench/bench/bare_window \
    "${against[@]}" "${sizes[@]}"
