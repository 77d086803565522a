#!/usr/bin/env bash
# run-fuzzer.sh <fuzzer> <corpus-dir>: fuzzes for FERNLOW2_FUZZ_SECONDS (default 30) starting from
# the committed corpus, which it only reads; new inputs go to a scratch folder next to the
# fuzzer. Prints the number of executions. A crash leaves its input in the build folder.
set -euo pipefail
fuzzer=$1
corpus=$2
seconds=${FERNLOW2_FUZZ_SECONDS:-30}
name=$(basename "$fuzzer")
work="$(dirname "$fuzzer")/$name.work"
rm -rf "$work"
mkdir -p "$work/new" "$work/crashes"
log="$work/log"
set +e
"$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$work/crashes/" "$work/new" "$corpus" >"$log" 2>&1
rc=$?
set -e
runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -n 1)
if [ $rc -ne 0 ]; then
    tail -n 60 "$log"
    echo "$name: FAILED (exit $rc) after ${runs:-?} executions; inputs in $work/crashes"
    exit 1
fi
echo "$name: ${runs:-?} executions in $seconds s, corpus $(ls "$corpus" | wc -l) + $(ls "$work/new" | wc -l) new inputs"
