#!/usr/bin/env bash
# libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer (build/fuzz), each for
# FERNLOW2_FUZZ_SECONDS (default 30) from its corpus in stress/corpus; then the soak, an hour of
# audio at 44.1 kHz (FERNLOW2_SOAK_SECONDS of audio, default 3600) through the native build, with the
# silence/noise cost ratio; and a render whose WAV passes 4 GiB, where the disk has room for it.
# About 3 minutes on 2 cores with the defaults.
#   FERNLOW2_STAGES=50 FERNLOW2_FUZZ_SECONDS=600 bash scripts/run-tests.sh   # fuzz longer
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0

preset_build fuzz
run_ctest fuzz || status=1

preset_build native --target soak
if "$top/build/native/stress/soak" "${FERNLOW2_SOAK_SECONDS:-3600}"; then
    echo "1 0 0" >>"$tally"
else
    echo "soak FAILED"
    echo "0 1 0" >>"$tally"
    status=1
fi
# The renderer's output beyond 4 GiB: over 4 GB written and read back, so only here.
native="$top/build/native"
if [ -x "$native/render/tests/fernlow2_render_tests" ]; then
    free_kb=$(df -Pk "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $4 }')
    if [ "${free_kb:-0}" -lt 10000000 ]; then
        echo "big render: skipped, less than 10 GB free in ${TMPDIR:-/tmp}"
    elif FERNLOW2_BIG_RENDER=1 "$native/render/tests/fernlow2_render_tests" --gtest_filter='RenderBig.*'; then
        echo "1 0 0" >>"$tally"
    else
        echo "big render FAILED"
        echo "0 1 0" >>"$tally"
        status=1
    fi
fi
exit $status
