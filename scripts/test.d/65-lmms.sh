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
status=0
if preset_build native --target Fernlow2 fernlow2-render fernlow2-test-signal &&
    preset_build mingw-i686 --target Fernlow2; then
    bash "$top/tests/lmms/check.sh" "$top/build/mingw-i686/plugin/Fernlow232.dll" \
        "$top/build/native/render/fernlow2-render" "$top/build/native/render/fernlow2-test-signal" \
        "$top/build/lmms" || status=1
else
    status=1
fi
# Stop the private prefix's Wine server rather than leave it behind.
if [ -d "$top/build/lmms/wineprefix" ]; then WINEPREFIX="$top/build/lmms/wineprefix" wineserver -k 2>/dev/null || true; fi
echo "$((1 - status)) $status 0" >>"$tally"
exit $status
