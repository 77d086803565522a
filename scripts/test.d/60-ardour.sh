#!/usr/bin/env bash
# Integration checks in Debian's Ardour 7: it scans, renders with, saves and restores the Linux
# x86-64 plug-in, and renders with, saves and restores its LV2 edition. About 40 s on top of the
# build; skipped only where Ardour cannot be installed.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

if ! command -v ardour7-lua >/dev/null || [ ! -x /usr/lib/ardour7/ardour-vst-scanner ]; then
    bash "$top/scripts/install-deps.sh" ardour || true
fi
if ! command -v ardour7-lua >/dev/null || [ ! -x /usr/lib/ardour7/ardour-vst-scanner ]; then
    echo "SKIPPED: Ardour 7 (Debian package 'ardour') could not be installed; the Ardour checks did not run"
    exit 0
fi

# A tree of its own: the checks stay out of the unit-test stage's ctest run.
preset_build ardour
run_ctest ardour
