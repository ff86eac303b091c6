#!/bin/sh
# Runs every fuzz target of a fuzz build for a fixed time, as many at once
# as the machine has cores (more at once starve each other into timeouts
# and can run it out of memory). Each
# target first replays the inputs kept under regressions/<target>/ (a
# fault once found stays fixed), then fuzzes from its seeds and the corpus
# earlier runs grew. A crash, leak, undefined behaviour or hang fails the
# run, and the input that caused it is kept under regressions/<target>/.
# Usage: run_fuzzers.sh FUZZ_BUILD_DIR [SECONDS]
set -eu
build="$1"
seconds="${2:-20}"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/logs"

at_once=$(nproc 2>/dev/null || echo 4)
failed=""

# Waits for the targets started in this wave and reports each.
finish_wave() {
    set -- $names
    for pid in $pids; do
        name="$1"
        shift
        if wait "$pid"; then
            runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$name.log" | grep -o '[0-9]*$' || true)
            echo "fuzz: $name: no fault in ${runs:-?} runs"
        else
            echo "fuzz: $name: FAULT (log $build/logs/$name.log; input kept under tests/fuzz/regressions/$name/)"
            tail -n 40 "$build/logs/$name.log"
            failed="$failed $name"
        fi
    done
    pids=""
    names=""
    running=0
}

pids=""
names=""
running=0
for exe in "$build"/fuzz_*; do
    name=${exe##*/fuzz_}
    [ "$name" = seed_writer ] && continue
    [ -x "$exe" ] || continue
    kept="$here/regressions/$name"
    corpus="$build/corpus/$name"
    mkdir -p "$kept" "$corpus"
    (
        set -e
        if [ -n "$(ls -A "$kept")" ]; then
            "$exe" -artifact_prefix="$build/logs/$name-" "$kept"/*
        fi
        "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
            -artifact_prefix="$kept/" "$corpus" "$build/seeds/$name"
    ) > "$build/logs/$name.log" 2>&1 &
    pids="$pids $!"
    names="$names $name"
    running=$((running + 1))
    [ "$running" -ge "$at_once" ] && finish_wave
done
finish_wave
if [ -n "$failed" ]; then
    echo "fuzz: faults in:$failed"
    exit 1
fi
