#!/usr/bin/env bash
# Linux i686, Windows x64 and Windows x86: build the plug-in for each and run the whole unit,
# loader and bit-identity suite there (the Windows programs under Wine, each build tree with a Wine
# prefix of its own).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
status=0
for target in linux-i686 mingw-x86_64 mingw-i686; do
    echo "--- $target"
    build="$top/build/$target"
    # Under load, Wine now and then kills a Windows test program on its way out, after its test
    # has passed (seen once in about ten runs of the suite); a test that fails twice still fails.
    retry=()
    [[ $target == mingw-* ]] && retry=(--repeat until-pass:2)
    if preset_build "$target"; then
        run_ctest "$target" "${retry[@]}" || status=1
    else
        echo "0 1 0" >>"$tally"
        status=1
    fi
    # Stop this prefix's Wine server rather than leave it behind.
    if [ -d "$build/wineprefix" ]; then WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true; fi
done
exit $status
