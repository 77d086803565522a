#!/usr/bin/env bash
# Puts the benchmarks' own output into README.md's Speed section, between its marker comments:
# the tables of bench/run.sh and the block loop figures of fernlow2_frame_bench.
#   bash bench/readme-speed.sh                      # runs both, about a minute
#   bash bench/readme-speed.sh bench.md frame.txt   # takes output saved from them instead
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
readme="$top/README.md"
work=$(mktemp -d)
tmp=""
trap 'rm -rf "$work"; [ -z "$tmp" ] || rm -f "$tmp"' EXIT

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

# The bench's headings go one level down, under the Speed section; Google Benchmark's table is
# plain text.
sed -E 's/^(#+) /\1# /' "$work/bench.md" >"$work/bench.block"
{ echo '```'; cat "$work/frame.txt"; echo '```'; } >"$work/frame.block"

# replace_block <name> <block file> <in> <out>: the lines between the name's markers become the block.
replace_block() {
    awk -v begin="<!-- begin $1 output -->" -v end="<!-- end $1 output -->" -v block="$2" '
        $0 == begin { print; while ((getline line < block) > 0) print line; skip = 1; begun++; next }
        $0 == end { skip = 0; ended++ }
        !skip { print }
        END { if (begun != 1 || ended != 1) exit 3 }' "$3" >"$4" ||
        { echo "readme-speed: README.md lacks one pair of '$1 output' markers" >&2; return 1; }
}
replace_block bench/run.sh "$work/bench.block" "$readme" "$work/readme.1"
replace_block fernlow2_frame_bench "$work/frame.block" "$work/readme.1" "$work/readme.2"

# Renamed into place whole, so an interrupted run leaves the README as it was.
tmp=$(mktemp "$readme.XXXXXX")
cat "$work/readme.2" >"$tmp"
chmod --reference="$readme" "$tmp"
mv -f "$tmp" "$readme"
echo "readme-speed: README.md's Speed section updated" >&2
