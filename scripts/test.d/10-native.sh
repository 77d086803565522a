#!/usr/bin/env bash
# Linux x86-64: build the plug-in and run the unit and loader tests, the leak check included;
# then check that the plug-in builds alone, without the test and renderer libraries, and what
# the native tree installs.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
status=0
preset_build native
run_ctest native || status=1

# build/plugin-only hides GoogleTest, pkg-config, Google Benchmark and the LV2 headers from CMake, as on a machine
# that has nothing but a compiler and CMake: everything else must switch itself off, saying so.
plugin_only() {
    preset_build plugin-only >/dev/null || return 1
    local log="$top/build/plugin-only.configure.log" what
    for what in "tests off" "fernlow2-render off" "LV2 edition off"; do
        grep -q "Fernlow2: $what" "$log" || { echo "plugin-only: no message '$what'"; return 1; }
    done
    [ -f "$top/build/plugin-only/plugin/Fernlow264.so" ] || { echo "plugin-only: no Fernlow264.so"; return 1; }
}
run_check "plug-in alone" plugin_only || status=1

# The install rules, into a scratch prefix that is removed afterwards.
installs() {
    local prefix rc=0 file
    prefix=$(mktemp -d)
    cmake --install "$top/build/native" --prefix "$prefix" >/dev/null || rc=1
    for file in lib/vst/Fernlow264.so lib/lv2/fernlow2.lv2/fernlow2.so lib/lv2/fernlow2.lv2/presets.ttl \
        share/fernlow2/presets/flat.fxp bin/fernlow2-render; do
        [ -f "$prefix/$file" ] || { echo "install: no $file"; rc=1; }
    done
    rm -rf "$prefix"
    return $rc
}
run_check "install" installs || status=1
exit $status
