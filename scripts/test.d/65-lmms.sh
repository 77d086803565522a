#!/usr/bin/env bash
# LMMS 1.2 as a real host of the 32-bit Windows DLL, under Wine through its VST server: it renders
# a project with and without the plug-in, and the plug-in's render must be our renderer's output on
# LMMS's dry render (tests/lmms/check.sh). About 20 s on top of the builds; skipped only where LMMS
# cannot be installed. LMMS's VST server is 32-bit only, so the x64 DLL is not hosted here.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

have_lmms() {
    command -v lmms >/dev/null && command -v xvfb-run >/dev/null && command -v python3 >/dev/null &&
        [ -e /usr/lib/i386-linux-gnu/lmms/RemoteVstPlugin.exe.so ]
}
have_lmms || bash "$top/scripts/install-deps.sh" lmms || true
if ! have_lmms; then
    echo "SKIPPED: LMMS with VST support (Debian packages lmms:i386, lmms-vst-server:i386) could not be installed; the LMMS check did not run"
    exit 0
fi

# Only what the check needs from the trees the native and cross stages use.
build_targets() {
    local dir=$1 toolchain=$2
    shift 2
    mkdir -p "$dir"
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} \
        >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j "$jobs" --target "$@"
}
status=0
if build_targets "$top/build/native" "" Fernlow2 fernlow2-render fernlow2-test-signal &&
    build_targets "$top/build/mingw-i686" "$top/cmake/toolchain-mingw-i686.cmake" Fernlow2; then
    bash "$top/tests/lmms/check.sh" "$top/build/mingw-i686/plugin/Fernlow232.dll" \
        "$top/build/native/render/fernlow2-render" "$top/build/native/render/fernlow2-test-signal" \
        "$top/build/lmms" || status=1
else
    status=1
fi
# Stop the private prefix's Wine server rather than leave it behind.
if [ -d "$top/build/lmms/wineprefix" ]; then WINEPREFIX="$top/build/lmms/wineprefix" wineserver -k 2>/dev/null || true; fi
echo "$((1 - status)) $status" >>"$tally"
exit $status
