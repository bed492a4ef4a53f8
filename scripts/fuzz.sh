#!/usr/bin/env bash
# Runs each fuzz target of a build for a bounded time, the targets side by side.
#   scripts/fuzz.sh [build directory, default build-asan] [seconds per target, default 60]
# A finding is written under <build>/fuzz/findings/ and the script fails. Replay it with
# <build>/fuzz/fuzz_<name> <file>; once fixed, keep it in tests/data/bad/, where
# tst_badinput and the fuzz_*_seeds tests replay it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
seconds=${2:-60}
out="$build/fuzz"
mkdir -p "$out/findings"

declare -A seeds=(
    [entryline]="fuzz/corpus/entryline tests/data/bad"
    [listfile]="fuzz/corpus/listfile tests/data"
)
declare -A max_len=([entryline]=8192 [listfile]=16384)
names=(entryline listfile)

pids=()
for name in "${names[@]}"; do
    corpus="$out/corpus-$name" # what fuzzing found here so far; it grows from run to run
    mkdir -p "$corpus"
    # shellcheck disable=SC2086 # the seed directories are words
    timeout $((seconds + 120)) "$out/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="${max_len[$name]}" -dict="fuzz/$name.dict" -print_final_stats=1 \
        -artifact_prefix="$out/findings/$name-" "$corpus" ${seeds[$name]} >"$out/$name.log" 2>&1 &
    pids+=($!)
done

passed=0
failed=0
for i in "${!names[@]}"; do
    name=${names[$i]}
    log="$out/$name.log"
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: //p' "$log")
        echo "fuzz_$name: ${runs:-?} executions in ${seconds} s, $(find "$out/corpus-$name" -type f | wc -l) inputs in its corpus, no finding"
        passed=$((passed + 1))
    else
        echo "fuzz_$name FAILED; the end of $log:"
        tail -n 40 "$log"
        failed=$((failed + 1))
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
