#!/usr/bin/env bash
# The renderer loads the VST3 bundle with --plugin as it loads the VST 2.4 library: with the same
# values, seed, precision and block size, both renders are the same file, and so are the states
# each saves. Run in both precisions, at the default delay compensation too.
#   check_render.sh <fernlow2-render> <fernlow2-test-signal> <vst library> <vst3 bundle> <work-dir>
set -euo pipefail
render=$1 signal=$2 library=$3 bundle=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
"$signal" "$work/input.wav" --seconds 1 --rate 44100
values=(--treble 0.9 --treble-crossover 0.145 --mid 0.15 --bass-crossover 0.131 --bass 0.8)
for precision in 32 64; do
    for delay in 0 auto; do
        name="$precision-$delay"
        for edition in vst vst3; do
            plugin=$library
            [ $edition = vst ] || plugin=$bundle
            "$render" -q --plugin "$plugin" --precision $precision --delay $delay --block 333 --srand 5 \
                "${values[@]}" --save-state "$work/$edition-$name.state" "$work/input.wav" "$work/$edition-$name.wav"
        done
        ! cmp -s "$work/input.wav" "$work/vst3-$name.wav" || { echo "the VST3 render left the input as it was"; exit 1; }
        # Byte for byte but for the PEAK chunk's time stamp (bytes 60 to 63 of both float WAVs).
        cmp -n 60 "$work/vst-$name.wav" "$work/vst3-$name.wav"
        cmp -i 64 "$work/vst-$name.wav" "$work/vst3-$name.wav"
        cmp "$work/vst-$name.state" "$work/vst3-$name.state"
    done
done
# The bundle's state comes back in through the other edition.
"$render" -q --plugin "$library" --precision 32 --delay 0 --block 333 --srand 5 \
    --load-state "$work/vst3-32-0.state" "$work/input.wav" "$work/from-state.wav"
cmp -n 60 "$work/vst-32-0.wav" "$work/from-state.wav"
cmp -i 64 "$work/vst-32-0.wav" "$work/from-state.wav"
echo "the renderer gives the same files and states through both editions"
