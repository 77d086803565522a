#!/usr/bin/env bash
# The main job: installs what the build needs, builds the plug-in and the command-line renderer,
# and runs a short demonstration: a stereo test signal rendered with a bass boost, with pictures
# of the response at that setting and at the defaults.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
bash "$here/install-deps.sh" core render
build="$top/build/native"
cd "$top"
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target Fernlow2 fernlow2-render fernlow2-test-signal >/dev/null
lib="$build/plugin/Fernlow264.so"
render="$build/render/fernlow2-render"

echo "What a host sees:"
"$render" --info
echo

demo="$top/build/demo"
mkdir -p "$demo"
"$build/render/fernlow2-test-signal" "$demo/test-signal.wav" --seconds 6
"$render" --bass 0.8 --save-state "$demo/bass-boost.fxp" --response "$demo/bass-boost-response.png" \
    "$demo/test-signal.wav" "$demo/test-signal-bass-boost.wav"
"$render" --response "$demo/default-response.png"

echo "Demonstration written to $demo:"
echo "  test-signal.wav             6 s stereo test signal (bass line, chords, noise bursts, sweep)"
echo "  test-signal-bass-boost.wav  the same through Fernlow2 with --bass 0.8 (bass gain x1.6), aligned with the input"
echo "  bass-boost-response.png     magnitude response at that setting, each band alone too"
echo "  default-response.png        the response at the defaults: flat"
echo "  bass-boost.fxp              the setting as a preset a workstation imports"
echo
echo "Render your own files:  $render --bass 0.7 --treble 0.6 in.wav out.wav   (--help for more)"
echo "Install the plug-in for your workstation:  mkdir -p ~/.vst && cp '$lib' ~/.vst/"
