#!/usr/bin/env bash
# Times what bench/README.md's two wall-clock tables show and puts them there, between their
# marker comments: the four libraries' process calls (each tree's fernlow2_time_process, the
# Windows ones under Wine, the best of four runs on one pinned core) and the renderer's
# throughput on a 10-minute file (the median of three --timing runs a case). Run it on a quiet
# machine; it takes a few minutes.
#   bash bench/readme-timings.sh [--cpu N]
#   bash bench/readme-timings.sh --saved libraries.txt throughput.txt   # output saved by a run
# A run saves its raw output as build/readme-timings/{libraries,throughput}.txt.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/readme-block.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpu=2
saved=()
while [ $# -gt 0 ]; do
    case $1 in
    --cpu) cpu=$2; shift 2 ;;
    --saved) saved=("$2" "$3"); shift 3 ;;
    *) echo "usage: bash bench/readme-timings.sh [--cpu N] | --saved libraries.txt throughput.txt" >&2; exit 2 ;;
    esac
done

# The libraries: label, tree, environment; each line of libraries.txt is "<label>|<program output>".
libraries=(
    "\`Fernlow264.so\` (Linux x86-64)|native|"
    "\`Fernlow264.dll\` (Windows x64, Wine)|mingw-x86_64|"
    "\`Fernlow232.so\` (Linux i686)|linux-i686|"
    "\`Fernlow232.dll\` (Windows x86, Wine)|mingw-i686|"
    "\`Fernlow264.dll\`, \`FERNLOW2_FRAME_LOOP=sse2\` (the SSE2 loop)|mingw-x86_64|FERNLOW2_FRAME_LOOP=sse2"
)
# The renderer's cases: label, how the input is made from the test signal, the options; each
# line of throughput.txt is "<label>|<the --timing line>".
cases=(
    "32-bit float WAV, 64-bit processing|float.wav|"
    "32-bit float WAV, \`--precision 32\`|float.wav|--precision 32"
    "16-bit WAV|pcm16.wav|"
    "24-bit FLAC to FLAC|pcm24.flac|"
)

if [ ${#saved[@]} -eq 2 ]; then
    cp -- "${saved[0]}" "$work/libraries.txt"
    cp -- "${saved[1]}" "$work/throughput.txt"
    cpu_name=$(sed -n 's/^# cpu: //p' "$work/libraries.txt")
else
    source "$top/scripts/lib.sh"
    cpu_name=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
    echo "# cpu: $cpu_name" >"$work/libraries.txt"
    for entry in "${libraries[@]}"; do
        IFS='|' read -r label tree env_var <<<"$entry"
        preset_build "$tree" --target fernlow2_time_process >&2
        program="$top/build/$tree/tests/fernlow2_time_process"
        run=(taskset -c "$cpu" env ${env_var:+"$env_var"})
        if [[ $tree == mingw-* ]]; then
            run+=(WINEPREFIX="$top/build/$tree/wineprefix" WINEDEBUG=-all wine "$program.exe")
        else
            run+=("$program")
        fi
        for _ in 1 2 3 4; do echo "$label|$("${run[@]}")" >>"$work/libraries.txt"; done
    done
    preset_build native --target fernlow2-render fernlow2-test-signal >&2
    render="$top/build/native/render/fernlow2-render"
    files="$work/files"
    mkdir "$files"
    "$top/build/native/render/fernlow2-test-signal" "$files/float.wav" --seconds 600 --rate 44100
    "$render" -q --encoding pcm16 "$files/float.wav" "$files/pcm16.wav"
    "$render" -q --encoding pcm24 "$files/float.wav" "$files/pcm24.flac"
    : >"$work/throughput.txt"
    for entry in "${cases[@]}"; do
        IFS='|' read -r label input options <<<"$entry"
        for _ in 1 2 3; do
            # shellcheck disable=SC2086
            line=$("$render" --timing --bass 0.8 $options "$files/$input" "$files/out.${input##*.}" 2>&1 >/dev/null |
                grep 'fernlow2-render: .* frames')
            echo "$label|$line" >>"$work/throughput.txt"
            rm -f "$files/out.${input##*.}"
        done
    done
    mkdir -p "$top/build/readme-timings"
    cp "$work/libraries.txt" "$work/throughput.txt" "$top/build/readme-timings/"
fi
[ -n "$cpu_name" ] || { echo "readme-timings: no CPU name in the libraries' output" >&2; exit 1; }

# The libraries' table: the best of the runs of each, and how far each DLL is from the Linux
# library of its width.
awk -F'|' -v cpu="$cpu_name" '
    /^#/ { next }
    {
        label = $1
        if (!(label in seen)) { seen[label] = 1; order[++n] = label }
        if (match($2, /loop [a-z0-9]+/)) loop[label] = substr($2, RSTART + 5, RLENGTH - 5)
        if (!match($2, /64-bit [0-9.]+ ns/)) { bad = 1; next }
        a = substr($2, RSTART + 7, RLENGTH - 10) + 0
        if (!match($2, /32-bit [0-9.]+ ns/)) { bad = 1; next }
        b = substr($2, RSTART + 7, RLENGTH - 10) + 0
        if (!(label in f64) || a < f64[label]) f64[label] = a
        if (!(label in f32) || b < f32[label]) f32[label] = b
    }
    END {
        if (bad || n == 0) exit 1
        printf "Each figure is the median of its 15 rounds, the best of four runs, one pinned core of the %s\n", cpu
        print "machine (`bash bench/readme-timings.sh` writes this table):"
        print ""
        print "| library | loop | 64-bit path | 32-bit path |"
        print "|---|---|---:|---:|"
        for (i = 1; i <= n; ++i)
            printf "| %s | %s | %.2f ns | %.2f ns |\n", order[i], loop[order[i]], f64[order[i]], f32[order[i]]
        worst = 0
        for (i = 1; i <= n; ++i) {
            l = order[i]
            if (l ~ /dll/ && l !~ /FRAME_LOOP/) {
                so = l; sub(/dll/, "so", so); sub(/Windows x64, Wine/, "Linux x86-64", so); sub(/Windows x86, Wine/, "Linux i686", so)
                if (!(so in f64)) exit 1
                r = f64[l] / f64[so]; if (r > worst) worst = r
                r = f32[l] / f32[so]; if (r > worst) worst = r
            }
        }
        printf "\nEach DLL takes at most %.2f times the time of the Linux library of its width.\n", worst
    }' "$work/libraries.txt" >"$work/libraries.block" ||
    { echo "readme-timings: the libraries' output is not what fernlow2_time_process prints" >&2; exit 1; }

# The renderer's table: of each case's runs, the one with the median total.
awk -F'|' -v cpu="$cpu_name" '
    {
        label = $1
        if (!match($2, /in [0-9.]+ s, /)) { bad = 1; next }
        total = substr($2, RSTART + 3, RLENGTH - 7) + 0
        if (!match($2, /plug-in [0-9.]+ s/)) { bad = 1; next }
        plugin = substr($2, RSTART + 8, RLENGTH - 10) + 0
        if (!match($2, /frames \([0-9.]+ s of audio\)/)) { bad = 1; next }
        audio = substr($2, RSTART + 8, RLENGTH - 20) + 0
        if (!(label in count)) order[++n] = label
        k = ++count[label]
        totals[label, k] = total; plugins[label, k] = plugin
    }
    END {
        if (bad || n == 0) exit 1
        printf "For a %.0f-minute stereo 44.1 kHz file (`--bass 0.8`; `--timing` reports these; the median of\n", audio / 60
        printf "three runs, one %s machine, files in the page cache; `bash bench/readme-timings.sh`\n", cpu
        print "writes this table):"
        print ""
        print "| file | total | in the plug-in | renderer'"'"'s own overhead |"
        print "|---|---|---|---|"
        for (i = 1; i <= n; ++i) {
            l = order[i]; m = count[l]
            # The run whose total is the median: sort the runs by total (m is small).
            for (a = 1; a <= m; ++a) idx[a] = a
            for (a = 1; a <= m; ++a) for (b = a + 1; b <= m; ++b)
                if (totals[l, idx[b]] < totals[l, idx[a]]) { t = idx[a]; idx[a] = idx[b]; idx[b] = t }
            k = idx[int((m + 1) / 2)]
            own = totals[l, k] - plugins[l, k]
            printf "| %s | %.2f s | %.2f s | %.2f s (%.0f %%) |\n", l, totals[l, k], plugins[l, k], own, 100 * own / plugins[l, k]
        }
    }' "$work/throughput.txt" >"$work/throughput.block" ||
    { echo "readme-timings: the throughput output is not what fernlow2-render --timing prints" >&2; exit 1; }

replace_block bench/readme-timings.sh-libraries "$work/libraries.block" "$top/bench/README.md" "$work/bench.1"
replace_block bench/readme-timings.sh-throughput "$work/throughput.block" "$work/bench.1" "$work/bench.2"
put_in_place "$work/bench.2" "$top/bench/README.md"
echo "readme-timings: bench/README.md's library and throughput tables updated" >&2
