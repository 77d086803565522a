#!/usr/bin/env bash
# What a new user does first, in a fresh clone of the last commit with no build trees: the main
# job, then the packaging script, then `cmake --install` of the native tree into a prefix; each
# must exit 0 and the prefix must hold every edition. Nothing is reused from this checkout's trees,
# since those are what hide a missing build step. About 3 minutes on 2 cores, most of it compiling.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

fresh="$top/build/fresh-clone"
rm -rf "$fresh"
mkdir -p "$fresh"
if ! git -C "$top" diff --quiet HEAD 2>/dev/null; then
    echo "note: this checkout has uncommitted changes; the fresh clone has the last commit only"
fi
git clone --quiet --no-hardlinks "$top" "$fresh/src"
echo "fresh clone of $(git -C "$fresh/src" log -1 --format='%h %s' | cut -c 1-72)"

status=0
step() {
    local name=$1 log="$fresh/$1.log" start=$SECONDS
    shift
    if (cd "$fresh/src" && "$@") >"$log" 2>&1; then
        echo "fresh clone: $name passed in $((SECONDS - start)) s"
        echo "1 0 0" >>"$tally"
    else
        tail -n 30 "$log"
        echo "fresh clone: $name FAILED (log $log)"
        echo "0 1 0" >>"$tally"
        status=1
    fi
}
step main-job bash scripts/run-main.sh
step package bash scripts/package.sh
step install cmake --install build/native --prefix "$fresh/prefix"
installed() {
    local file
    for file in lib/vst/Fernlow264.so lib/lv2/fernlow2.lv2/manifest.ttl lib/lv2/fernlow2.lv2/fernlow2.so \
        lib/lv2/fernlow2.lv2/presets.ttl share/fernlow2/presets/flat.fxp \
        bin/fernlow2-render; do
        [ -f "$fresh/prefix/$file" ] || { echo "the prefix holds no $file"; return 1; }
    done
}
[ $status -ne 0 ] || run_check "fresh clone: the prefix holds every edition and the renderer" installed || status=1
# The clone's packages stay out of this checkout's dist/; its trees are only taking room now.
[ $status -ne 0 ] || rm -rf "$fresh"
exit $status
