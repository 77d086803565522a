#!/usr/bin/env bash
# Each factory preset's .fxp in the VST edition: the renderer loads it (its chunk goes to
# setChunk through VSTPluginMain's instance) and must render byte for byte what it renders with
# the table's values given as options; a preset other than flat must change the sound. Each other
# edition named (a .vst3 bundle, a .clap) must render the same bytes with the same .fxp: their
# state is the same chunk. No delay is taken off: a measured one would cost a first instance, and
# the noise seeds the next one draws. The LV2 edition's presets are loaded through lilv by the LV2 tests
# (Lv2Presets).
#   check_presets.sh <fernlow2-fxp-presets> <fxp-folder> <fernlow2-render> <fernlow2-test-signal> <work-dir> [<edition>...]
set -euo pipefail
table=$1 fxp_dir=$2 render=$3 signal=$4 work=$5
shift 5
editions=("$@")
rm -rf "$work"
mkdir -p "$work"
"$signal" "$work/input.wav" --seconds 1 --rate 48000
options=(--treble --treble-crossover --mid --bass-crossover --bass)

# The same bytes but for the PEAK chunk's time stamp (bytes 60 to 63 of a float WAV), which
# libsndfile sets to the second the file was written.
same_audio() { cmp -s -n 60 "$1" "$2" && cmp -s -i 64 "$1" "$2"; }

status=0 count=0
while read -r slug values; do
    read -r -a v <<<"$values"
    given=()
    for i in 0 1 2 3 4; do given+=("${options[$i]}" "${v[$i]}"); done
    out="$work/$slug"
    mkdir "$out"
    "$render" -q --srand 1 --delay 0 "${given[@]}" "$work/input.wav" "$out/given.wav"
    "$render" -q --srand 1 --delay 0 --load-state "$fxp_dir/$slug.fxp" "$work/input.wav" "$out/fxp.wav"
    if ! same_audio "$out/given.wav" "$out/fxp.wav"; then
        echo "FAIL: $slug: the VST edition with $slug.fxp renders otherwise than with its values ($values)"
        status=1
    elif [ "$slug" != flat ] && same_audio "$out/given.wav" "$work/flat/given.wav"; then
        echo "FAIL: $slug: renders as the flat preset does"
        status=1
    else
        echo "ok: $slug.fxp ($values)"
    fi
    for e in "${!editions[@]}"; do
        edition=${editions[$e]}
        "$render" -q --srand 1 --delay 0 --plugin "$edition" --load-state "$fxp_dir/$slug.fxp" "$work/input.wav" "$out/edition-$e.wav"
        if same_audio "$out/given.wav" "$out/edition-$e.wav"; then
            echo "ok: $slug.fxp in $(basename "$edition")"
        else
            echo "FAIL: $slug: $(basename "$edition") with $slug.fxp renders otherwise than the VST edition"
            status=1
        fi
    done
    count=$((count + 1))
done < <("$table" --list)
# Every preset has its file, and there is no file without a preset.
[ "$(find "$fxp_dir" -name '*.fxp' | wc -l)" -eq "$count" ] || { echo "FAIL: $fxp_dir holds other than $count presets"; status=1; }
exit $status
