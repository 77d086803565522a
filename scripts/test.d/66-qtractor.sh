#!/usr/bin/env bash
# Qtractor 0.9.31 as a real host of the Linux x86-64 CLAP library: it loads a session with
# Fernlow2 on a track, plays, exports, saves and reloads, and its exports must be the renderer's
# output (clap/tests/qtractor/check.sh). About a minute on top of the native build; skipped only
# where Qtractor cannot be installed.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

have_qtractor() {
    local tool
    for tool in qtractor jackd xvfb-run xdotool xwininfo xwd python3; do command -v "$tool" >/dev/null || return 1; done
}
have_qtractor || bash "$top/scripts/install-deps.sh" qtractor || true
if ! have_qtractor; then
    echo "SKIPPED: Qtractor, jackd2, xvfb, xdotool, x11-apps or x11-utils could not be installed; the Qtractor check did not run"
    echo "0 0 1" >>"$tally"
    exit 0
fi

status=0
build=$top/build/native
if preset_build native --target fernlow2_clap fernlow2-render fernlow2-test-signal fernlow2_seq_standin; then
    timeout 300 bash "$top/clap/tests/qtractor/check.sh" "$build/lib/clap/Fernlow2.clap" \
        "$build/render/fernlow2-render" "$build/render/fernlow2-test-signal" \
        "$build/clap/tests/seq-standin.so" "$build/qtractor" || status=1
else
    status=1
fi
echo "$((1 - status)) $status 0" >>"$tally"
exit $status
