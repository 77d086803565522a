#!/usr/bin/env bash
# lv2apply renders a file through the bundle with non-default controls; the renderer renders it
# through the VST edition with the same values, uncompensated as lv2apply leaves it. Both files
# must be the same.
#   check_lv2apply.sh <lv2apply> <lv2-path> <fernlow2-render> <fernlow2-test-signal> <work-dir>
set -euo pipefail
lv2apply=$1 lv2_path=$2 render=$3 signal=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
"$signal" "$work/input.wav" --seconds 1 --rate 48000
uri=$(LV2_PATH="$lv2_path" lv2ls)
[ "$(wc -l <<<"$uri")" -eq 1 ] || { echo "expected one plug-in under $lv2_path, found: $uri"; exit 1; }

values=(treble 0.9 treble_crossover 0.145 mid 0.15 bass_crossover 0.131 bass 0.8)
controls=() options=()
for ((i = 0; i < ${#values[@]}; i += 2)); do
    controls+=(-c "${values[i]}" "${values[i + 1]}")
    options+=("--${values[i]//_/-}" "${values[i + 1]}")
done
LV2_PATH="$lv2_path" "$lv2apply" -i "$work/input.wav" -o "$work/lv2.wav" "${controls[@]}" "$uri"
"$render" -q --precision 32 --delay 0 --srand 1 "${options[@]}" "$work/input.wav" "$work/vst.wav"
# The test means something only if the controls changed the sound.
! cmp -s "$work/input.wav" "$work/lv2.wav" || { echo "lv2apply left the input as it was"; exit 1; }
# Byte for byte but for the PEAK chunk's time stamp (bytes 60 to 63 of both float WAVs), which
# libsndfile sets to the second the file was written.
[ "$(head -c 52 "$work/lv2.wav" | tail -c 4)" = PEAK ] || { echo "no PEAK chunk where expected"; exit 1; }
cmp -n 60 "$work/lv2.wav" "$work/vst.wav"
cmp -i 64 "$work/lv2.wav" "$work/vst.wav"
echo "lv2apply and the VST edition agree on $(stat -c %s "$work/lv2.wav") bytes"
