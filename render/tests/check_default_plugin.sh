#!/usr/bin/env bash
# check_default_plugin.sh <probe> <built library>: the probe is copied into a prefix of its own,
# as an installed renderer would be, and must name the library installed beside it, else the
# build tree's.
set -euo pipefail
probe=$1 built=$2
bits=64
case "$(basename "$built")" in *32.so) bits=32 ;; esac
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/usr/bin" "$tmp/elsewhere"
cp "$probe" "$tmp/usr/bin/fernlow2-render"
ln -s "$tmp/usr/bin/fernlow2-render" "$tmp/elsewhere/fernlow2-render"
installed="$tmp/usr/lib/vst/Fernlow2$bits.so"

failed=0
# what is installed | how it is run | where it must look
while IFS='|' read -r lay run want; do
    rm -rf "$tmp/usr/lib"
    if [ "$lay" = installed ]; then mkdir -p "$(dirname "$installed")" && : >"$installed"; fi
    got=$("$tmp/$run")
    want=$(eval echo "$want")
    if [ "$got" = "$want" ]; then
        echo "ok: $lay, run as $run: $got"
    else
        echo "FAILED: $lay, run as $run: '$got', wanted '$want'"
        failed=1
    fi
done <<'CASES'
nothing|usr/bin/fernlow2-render|$built
installed|usr/bin/fernlow2-render|$installed
installed|elsewhere/fernlow2-render|$installed
nothing|elsewhere/fernlow2-render|$built
CASES
exit $failed
