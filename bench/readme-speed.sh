#!/usr/bin/env bash
# Puts the benchmarks' own output into bench/README.md, between its marker comments: the tables
# of bench/run.sh and the block loop figures of fernlow2_frame_bench; and their summary into
# the summary in README.md's first section.
#   bash bench/readme-speed.sh                      # runs both, about a minute
#   bash bench/readme-speed.sh bench.md frame.txt   # takes output saved from them instead
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/readme-block.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ $# -eq 2 ]; then
    cp -- "$1" "$work/bench.md"
    cp -- "$2" "$work/frame.txt"
elif [ $# -eq 0 ]; then
    bash "$top/bench/run.sh" >"$work/bench.md"
    source "$top/scripts/lib.sh"
    preset_build native --target fernlow2_frame_bench >&2
    "$top/build/native/tests/fernlow2_frame_bench" >"$work/frame.txt"
else
    echo "usage: bash bench/readme-speed.sh [bench-output.md frame-bench-output.txt]" >&2
    exit 2
fi
for f in bench.md frame.txt; do
    [ -s "$work/$f" ] || { echo "readme-speed: no output in $f" >&2; exit 1; }
done

# Google Benchmark's table is plain text.
{ echo '```'; cat "$work/frame.txt"; echo '```'; } >"$work/frame.block"

# The summary: the VST 2.4 edition's rows at its defaults, block 512 (the column is found by its
# heading), and the first peer's ratio.
awk -F'|' '
    function trim(s) { gsub(/^ +| +$/, "", s); return s }
    /^CPU: / { cpu = $0; sub(/^CPU: /, "", cpu); sub(/,.*/, "", cpu) }
    /^\| plug-in \|/ && !at512 { for (i = 2; i < NF; i++) if (trim($i) == "512") at512 = i }
    at512 && trim($2) == "Fernlow2" && trim($4) == "defaults" { ns[trim($3)] = trim($at512) }
    /^- 64-bit default \/ .* 32-bit  / && !peer {
        peer = $0; sub(/^- 64-bit default \/ /, "", peer); sub(/ 32-bit .*/, "", peer)
        ratio = $0; sub(/^.* 32-bit +/, "", ratio); sub(/ .*/, "", ratio)
    }
    END {
        if (ns["64-bit"] == "" || ns["32-bit"] == "" || cpu == "" || ratio == "") exit 1
        printf "At the defaults, in blocks of 512 frames, Fernlow2 takes %s ns per stereo frame on its 64-bit\n", ns["64-bit"]
        printf "path and %s ns on its 32-bit path (%s, one pinned core), %s times the time of %s.\n", ns["32-bit"], cpu, ratio, peer
    }' "$work/bench.md" >"$work/summary.block" ||
    { echo "readme-speed: the bench output lacks Fernlow2's rows at the defaults or the CPU" >&2; exit 1; }

replace_block bench/run.sh "$work/bench.md" "$top/bench/README.md" "$work/bench.1"
replace_block fernlow2_frame_bench "$work/frame.block" "$work/bench.1" "$work/bench.2"
replace_block bench/readme-speed.sh "$work/summary.block" "$top/README.md" "$work/readme"
put_in_place "$work/bench.2" "$top/bench/README.md"
put_in_place "$work/readme" "$top/README.md"
echo "readme-speed: bench/README.md and README.md's Speed summary updated" >&2
