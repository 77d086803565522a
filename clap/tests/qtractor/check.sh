#!/usr/bin/env bash
# Qtractor as a real host of Fernlow2.clap: a session the check writes (one audio track through
# the plug-in, non-default settings in its saved state) is played and stopped once, then exported
# through the menus; the export must be the renderer's output on the same input with the same
# state, but for the noise seeds (Qtractor's instances draw theirs where the renderer cannot
# know). Saved through Qtractor and loaded in a new process, the session exports the same again.
# Qtractor resets no plug-in before an export, and the equaliser's output depends on all it has
# processed: the plug-in is switched off in the session while the play runs, and on for the export.
#   check.sh <Fernlow2.clap> <fernlow2-render> <fernlow2-test-signal> <sequencer stand-in> <work-dir>
# Needs qtractor, jackd (jackd2), xvfb-run, xdotool, xwininfo and python3. Menu positions are
# those of Qtractor's default layout on a 1280x800 screen without a window manager.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --inside ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash "$0" --inside "$@"
fi
shift
clap=$(realpath "$1") render=$2 signal=$3 standin=$(realpath "$4") work=$(realpath -m "$5")
rm -rf "$work"
mkdir -p "$work/home/.config/rncbc.org" "$work/run" "$work/session"
chmod 700 "$work/run"
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
log=$work/qtractor.log
cat >"$HOME/.config/rncbc.org/Qtractor.conf" <<CONF
[Options]
Audio\\ExportFormat=3
Audio\\ExportExt=wav
Display\\StdoutCapture=false
AutoSave\\Enabled=false
Audio\\MasterAutoConnect=false
Logging\\MessagesLog=true
Logging\\MessagesLogPath=$log
CONF

jack_pid="" qtractor_pid=""
stop_all() {
    [ -z "$qtractor_pid" ] || { kill -9 "$qtractor_pid" 2>/dev/null || true; wait "$qtractor_pid" 2>/dev/null || true; }
    [ -z "$jack_pid" ] || { kill "$jack_pid" 2>/dev/null || true; wait "$jack_pid" 2>/dev/null || true; }
    qtractor_pid="" jack_pid=""
}
trap stop_all EXIT
trap 'exit 1' INT TERM  # through the EXIT trap: no server or host is left behind
fail() {
    exec >&2  # also from inside $(...)
    echo "qtractor check: $*"
    xwininfo -root -children 2>/dev/null | grep '"' || true
    # The screen as it was, for a look afterwards (xwd format).
    xwd -root -silent >"$work/failure.xwd" 2>/dev/null || true
    local id
    for id in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Warning.*/\1/p'); do
        xwd -id "$id" -silent >"$work/warning-$id.xwd" 2>/dev/null || true
    done
    tail -n 20 "$log" 2>/dev/null || true
    exit 1
}

# wait_for <seconds> <command...>: polls the command every 0.2 s.
wait_for() {
    local tries=$(($1 * 5)); shift
    until "$@"; do
        tries=$((tries - 1))
        [ $tries -gt 0 ] || return 1
        sleep 0.2
    done
}
logged() { grep -q -- "$1" "$log" 2>/dev/null; }
window() { xwininfo -root -children 2>/dev/null | grep -q -- "\"$1"; }
click() { xdotool mousemove "$1" "$2"; sleep 0.3; xdotool click 1; sleep "${3:-0.8}"; }

start() {
    local server=fernlow2-clap-$$-$1
    JACK_NO_AUDIO_RESERVATION=1 jackd -n "$server" -r -d dummy -r 48000 -p 1024 >"$work/jackd-$1.log" 2>&1 &
    jack_pid=$!
    sleep 1
    : >"$log"
    JACK_DEFAULT_SERVER=$server LD_PRELOAD=$standin CLAP_PATH=$(dirname "$clap") \
        qtractor "$2" >"$work/qtractor-$1.out" 2>&1 &
    qtractor_pid=$!
    wait_for 30 logged "Open session" || fail "the session did not open"
    wait_for 30 window "$2" || fail "no main window"
    sleep 2
}

# Whether the transport clock (its digits in the toolbar) moves. A click can go missing while
# Qtractor is busy, so each transport step is checked.
clock_moving() {
    xwd -root -silent >"$work/clock-1.xwd"
    sleep 0.4
    xwd -root -silent >"$work/clock-2.xwd"
    python3 - "$work/clock-1.xwd" "$work/clock-2.xwd" <<'PY'
import struct, sys
def clock(path):
    d = open(path, 'rb').read()
    h = struct.unpack('>25I', d[:100])
    start, line, step = h[0] + h[19] * 12, h[12], h[11] // 8
    return b''.join(d[start + y * line + 350 * step:start + y * line + 470 * step] for y in range(68, 87))
sys.exit(0 if clock(sys.argv[1]) != clock(sys.argv[2]) else 1)
PY
}

# Play and stop once: the first export straight after loading runs on stale channel pointers.
play_and_stop() {
    local tries
    for tries in 1 2 3 4 5; do
        clock_moving && break
        click 240 77 1
    done
    clock_moving || fail "the transport did not start"
    sleep 1
    for tries in 1 2 3 4 5; do
        click 208 77 1
        clock_moving || return 0
    done
    fail "the transport did not stop"
}
# The track's plug-in list shows Fernlow2 first; its light, green when on, switches it on and off.
plugin_on() {
    xwd -root -silent >"$work/light.xwd"
    python3 - "$work/light.xwd" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
h = struct.unpack('>25I', d[:100])
at = h[0] + h[19] * 12 + 180 * h[12] + 157 * (h[11] // 8)
blue, green, red = d[at], d[at + 1], d[at + 2]
sys.exit(0 if green > 150 and red < 120 else 1)
PY
}
switch_plugin() {
    local want=$1 tries
    for tries in 1 2 3; do
        if plugin_on; then [ "$want" = on ] && return 0; else [ "$want" = off ] && return 0; fi
        click 157 180 1
    done
    fail "the plug-in did not switch $want"
}

export_audio() {
    local done_before
    done_before=$(grep -c 'export: .* complete' "$log" || true)
    local tries
    for tries in 1 2 3; do
        click 98 8               # Track
        xdotool mousemove 139 349; sleep 1     # Export Tracks
        xdotool mousemove 400 340; sleep 0.3
        click 400 350 1.5        # Audio...
        wait_for 10 window "Export Audio Tracks" && break
        # Close whatever menu is open and start again.
        xdotool mousemove 500 400 key Escape sleep 0.3 key Escape sleep 0.3 key Escape
        sleep 1
    done
    window "Export Audio Tracks" || fail "no export dialog"
    click 548 304 0.5        # the Master bus
    click 580 502 0.5        # OK
    wait_for 60 test "$(grep -c 'export: .* complete' "$log" || true)" -gt "$done_before" || fail "the export did not end"
    sed -n 's/.*Audio file export: "\(.*\)" complete\./\1/p' "$log" | tail -n 1
}

save_and_quit() {
    click 20 8 1             # File
    click 60 99 1.5          # Save
    wait_for 20 logged "Save session" || fail "the session was not saved"
    kill -9 "$qtractor_pid"; wait "$qtractor_pid" 2>/dev/null || true; qtractor_pid=""
    stop_all
}

# The input, the state (treble, treble crossover, mid, bass crossover, bass as 32-bit floats)
# and the renderer's output for both.
"$signal" "$work/session/input.wav" --seconds 2 --rate 48000
python3 - "$work" <<'PY'
import base64, struct, sys, zlib
work = sys.argv[1]
state = struct.pack('<5f', 0.9, 0.6, 0.35, 0.3, 0.7)
open(f'{work}/state.bin', 'wb').write(state)
# Qtractor keeps a state as the base64 of Qt's compressed form: the length, big-endian, and zlib.
open(f'{work}/state.b64', 'w').write(base64.b64encode(struct.pack('>I', len(state)) + zlib.compress(state)).decode())
PY
"$render" -q --precision 32 --delay 0 --load-state "$work/state.bin" "$work/session/input.wav" "$work/rendered.wav"

session=$work/session/fernlow2.qtr
sed -e "s|@DIR@|$work/session|" -e "s|@CLAP@|$clap|" -e "s|@STATE@|$(cat "$work/state.b64")|" \
    "$here/session.qtr.in" >"$session"

# Export 1; the first block holds what the play left in the delay line.
start 1 "$session"
switch_plugin off
play_and_stop
switch_plugin on
first=$(export_audio)
[ -f "$first" ] || fail "no export file"
python3 "$here/compare.py" "$first" "$work/rendered.wav" --block 1024 --tolerance 1e-6 ||
    fail "the export is not the renderer's output"
if python3 "$here/compare.py" "$first" "$work/session/input.wav" --block 1024 --tolerance 1e-3 >/dev/null 2>&1; then
    fail "the export is the input: the plug-in did nothing"
fi
switch_plugin off
save_and_quit
grep -q 'key="state"' "$session" || fail "the saved session holds no plug-in state"
grep -q '<activated>0</activated>' "$session" || fail "the plug-in was not switched off before the save"

# Export 2, from the session as Qtractor saved it, in a new process.
start 2 "$session"
switch_plugin off
play_and_stop
switch_plugin on
second=$(export_audio)
[ -f "$second" ] && [ "$second" != "$first" ] || fail "no second export file"
python3 "$here/compare.py" "$second" "$work/rendered.wav" --block 1024 --tolerance 1e-6 ||
    fail "the reloaded session's export is not the renderer's output"
kill -9 "$qtractor_pid"; wait "$qtractor_pid" 2>/dev/null || true; qtractor_pid=""
echo "Qtractor exported through Fernlow2.clap what the renderer gives, before and after a save and reload"
