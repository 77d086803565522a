#!/usr/bin/env bash
# The benchmark host against the built editions and the peer equalisers: loads all, checks that no
# peer is timed in bypass, runs a few short rounds, and asserts the instruction count per frame
# of Fernlow2's 64-bit path under callgrind (deterministic, unlike the timings, which are only
# printed). Needs the editions from stage 10's tree; about 15 s on two cores.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
preset_build native --target Fernlow2 fernlow2_vst3 fernlow2_clap fernlow2_lv2 fernlow2_lv2_ttl >/dev/null
preset_build bench

# The counts asserted are those of the loop chosen where the processor has AVX and of the SSE2 loop
# forced beside it; without AVX both rows run the SSE2 loop, so there they are printed, not asserted.
check=--assert-instructions
if ! grep -qw avx /proc/cpuinfo; then
    echo "bench: this processor has no AVX; instruction counts of the SSE2 loop are printed, not asserted"
    check=--callgrind
fi
passed=0 failed=0
if "$top/build/bench/fernlow2-bench" --tree "$top/build/native" --rounds 5 --frames 8192 "$check"; then
    passed=1
    echo "bench: passed"
else
    failed=1
    echo "bench: FAILED"
fi
echo "$passed $failed 0" >>"$tally"
[ "$failed" -eq 0 ]
