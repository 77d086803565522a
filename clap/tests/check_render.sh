#!/usr/bin/env bash
# The renderer loads Fernlow2.clap with --plugin as it loads the VST 2.4 library: with the same
# settings and seed, both precisions and a delay given or none, the files are the same, and so
# are the saved states and what --info shows.
#   check_render.sh <fernlow2-render> <fernlow2-test-signal> <Fernlow2.clap> <work-dir>
set -euo pipefail
render=$1 signal=$2 clap=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
"$signal" "$work/input.wav" --seconds 1 --rate 48000
settings=(--treble 0.9 --treble-crossover 0.145 --mid 0.15 --bass-crossover 0.131 --bass 0.8)
for precision in 32 64; do
    for delay in 0 29; do
        common=(-q --srand 1 --precision "$precision" --delay "$delay" "${settings[@]}")
        "$render" "${common[@]}" --save-state "$work/vst.state" "$work/input.wav" "$work/vst.wav"
        "$render" "${common[@]}" --save-state "$work/clap.state" --plugin "$clap" "$work/input.wav" "$work/clap.wav"
        # All but the PEAK chunk's time stamp (bytes 60 to 63), the second the file was written.
        cmp -n 60 "$work/vst.wav" "$work/clap.wav"
        cmp -i 64 "$work/vst.wav" "$work/clap.wav"
        cmp "$work/vst.state" "$work/clap.state"
    done
done
! cmp -s "$work/input.wav" "$work/clap.wav" || { echo "the settings left the input as it was"; exit 1; }
# A state file loads into the CLAP edition as into the VST one.
"$render" -q --srand 1 --delay 0 --load-state "$work/vst.state" "$work/input.wav" "$work/vst.wav"
"$render" -q --srand 1 --delay 0 --load-state "$work/vst.state" --plugin "$clap" "$work/input.wav" "$work/clap.wav"
cmp -i 64 "$work/vst.wav" "$work/clap.wav"
# What a host sees, but the library's path, the delay it reports (the VST 2.4 edition reports none)
# and the program name (CLAP has no programs).
info() { "$render" --info "${settings[@]}" "$@" | grep -v -e '^library:' -e '^initial delay:' -e '^programs:'; }
diff <(info) <(info --plugin "$clap")
echo "the renderer gives the same through $clap as through the VST 2.4 library"
