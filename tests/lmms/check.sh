#!/usr/bin/env bash
# LMMS as a real host of the 32-bit Windows library (its VST server runs the DLL under Wine).
#   check.sh <Fernlow232.dll> <fernlow2-render> <fernlow2-test-signal> <work-dir>
# Renders a project with a sample track playing a test signal, once dry and once through the
# plug-in with other than default settings, then checks that LMMS loaded the plug-in, that its
# render is our renderer's output on LMMS's own dry render but for the dither, and that it clearly
# differs from the dry render. LMMS gets private home and Wine folders under the work folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib.sh"
library=$1 render=$2 signal=$3 work=$4
run_limit=${FERNLOW2_LMMS_RUN_LIMIT:-300}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work/home"
export HOME="$work/home" WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cp "$library" "$work/Fernlow232.dll"
"$signal" "$work/input.wav" --seconds 4
# 96 ticks a second at 120 bpm.
ticks=384

names=(Treble x Mid x Bass)
values=(0.3 0.6 0.55 0.35 0.9)
attributes="" options=()
for i in 0 1 2 3 4; do
    attributes+="param$i=\"$i:${names[$i]}:${values[$i]}\" "
    options+=(--param "$i=${values[$i]}")
done

project() {
    sed -e "s|DLL_PATH|$work/Fernlow232.dll|g" -e "s|INPUT_WAV|$work/input.wav|" -e "s|LENGTH_TICKS|$ticks|" \
        -e "s|PARAMETERS|$attributes|" "$here/project.mmp"
}
project >"$work/effect.mmp"
# The same without the effect.
project | sed -e '/<fxchain numofeffects="1"/,/<\/fxchain>/c\          <fxchain numofeffects="0" enabled="0"/>' \
    >"$work/dry.mmp"

# Without an X display LMMS hangs; -x 1 keeps the plug-in at the project's rate (no oversampling).
# LMMS 1.2 often aborts at exit on two cores ("QThread: Destroyed while thread is still running"),
# with or without a plug-in, after it has written and closed the file: the host-crash rule
# (scripts/lib.sh host_step) takes such a render when the file is complete, and renders once more
# when it is not.
lmms_run() {
    local name=$1 start=$SECONDS rc=0
    rm -f "$work/$name.wav"
    timeout -k 10 "$run_limit" xvfb-run -a lmms --allowroot render "$work/$name.mmp" -f wav -a -x 1 \
        -o "$work/$name.wav" >"$work/$name.log" 2>&1 || rc=$?
    # Ended by the time limit (with KILL when TERM was not enough): a hang, not a crash.
    [ $((SECONDS - start)) -lt "$run_limit" ] || return 124
    return "$rc"
}
lmms_render() {
    local name=$1 rc=0
    complete() { [ -f "$work/$name.wav" ] && python3 "$here/compare.py" --complete "$work/$name.wav"; }
    host_step "LMMS render of $name.mmp" "$work/$name.log" complete lmms_run "$name" || rc=$?
    [ "$rc" -eq 0 ] || { tail -n 20 "$work/$name.log" >&2; fail "LMMS render of $name.mmp exited with $rc"; }
    [ -s "$work/$name.wav" ] || fail "LMMS wrote no $name.wav"
}
lmms_render dry
lmms_render effect

# LMMS exits 0 even when a plug-in does not load; only its log tells.
grep -q "unique ID: fnlw" "$work/effect.log" || { tail -n 20 "$work/effect.log" >&2; fail "LMMS did not load $library"; }
echo "LMMS loaded the plug-in: $(grep -m 1 'unique ID' "$work/effect.log")"

# LMMS leaves the plug-in's delay in, so the reference keeps it too.
"$render" --precision 32 --delay 0 "${options[@]}" "$work/dry.wav" "$work/reference.wav"
python3 "$here/compare.py" "$work/dry.wav" "$work/effect.wav" "$work/reference.wav"
