#!/usr/bin/env bash
# One integration check in Ardour 7: scan, render or state.
#   check.sh <scan|render|state> <plugin.so> <ardour_tool> <work-dir> [<rate> <block> [<bundle>]]
# With an LV2 or VST3 bundle the checks run with that edition; the VST library stays the reference
# that the direct render uses.
# Every Ardour run gets private home, configuration and cache folders under the work folder, so
# nothing touches the user's own Ardour settings and checks can run side by side. Each run has a
# time limit and is ended by its process id when it overruns.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib.sh"
check=$1 library=$2 tool=$3 work=$4
rate=${5:-48000}  # Ardour 7.3 exports silence at 22050 and 24000 Hz
block=${6:-1024}
bundle=${7:-}

run_limit=${FERNLOW2_ARDOUR_RUN_LIMIT:-120}
unique_id=1718512759  # 'fnlw'
preset=f8547e6c-8c55-4461-9a4a-dc7e0c571fd0  # export/float-wav.preset
scanner=/usr/lib/ardour7/ardour-vst-scanner
vst3_scanner=/usr/lib/ardour7/ardour-vst3-scanner

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# run_limited <log> <command...>: output goes to the log, which is shown when the run fails.
run_limited() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 &
    local pid=$! tenths=0
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$tenths" -ge $((run_limit * 10)) ]; then
            echo "still running after $run_limit s, ending process $pid: $*" >&2
            kill -TERM "$pid" 2>/dev/null || true
            sleep 3
            kill -KILL "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            tail -n 20 "$log" >&2
            return 124
        fi
        sleep 0.1
        tenths=$((tenths + 1))
    done
    local rc=0
    wait "$pid" || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "exit code $rc: $*" >&2
        tail -n 20 "$log" >&2
    fi
    return "$rc"
}

# ardour_run <log> <session.lua arguments...>: the script prints its "ok" line when all went well;
# Ardour itself may still log after it (a MIDI name parser's complaint, say).
ardour_run() {
    local log=$1
    shift
    run_limited "$log" ardour7-lua "$here/session.lua" "$@" || return
    grep -qx 'session.lua: ok' "$log" || { tail -n 20 "$log" >&2; echo "Ardour run '$1' did not finish" >&2; return 1; }
}

# What a crashed run may have left that counts: a saved session that holds the plug-in, an export
# that matches the direct render, the values printed.
session_saved() { python3 "$here/ardour_xml.py" state "$work/$check/$check.ardour" >/dev/null 2>&1; }
params_printed() { grep -q '^params ' "$params_log"; }

rm -rf "$work"
mkdir -p "$work/home" "$work/config/ardour7/export" "$work/cache" "$work/plugins"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" LXVST_PATH="$work/plugins"
# The preset names Ardour's own "BWAV 32float Export" format: 32-bit float WAV, no dither, no
# normalising, no added silence.
cp "$here/export/float-wav.preset" "$work/config/ardour7/export/"

# Sessions only use a cache entry newer than the library, so the private copy is made older.
plugin="$work/plugins/$(basename "$library")"
cp "$library" "$plugin"
touch -d '-1 hour' "$plugin"

# The VST3 edition is found through VST3_PATH, in a private copy of the bundle made older than
# its scan, by the class ID the scanner reads.
if [[ $bundle == *.vst3 ]]; then
    mkdir -p "$work/vst3"
    cp -r "$bundle" "$work/vst3/"
    bundle="$work/vst3/$(basename "$bundle")"
    find "$bundle" -exec touch -h -d '-1 hour' {} +
    export VST3_PATH="$work/vst3"
    own_state=chunk
    edition=vst3
# The LV2 edition is found through LV2_PATH, in a private copy of the bundle, by its URI.
elif [ -n "$bundle" ]; then
    mkdir -p "$work/lv2"
    cp -r "$bundle" "$work/lv2/"
    export LV2_PATH="$work/lv2"
    uri=$(lv2ls)
    [ "$(wc -l <<<"$uri")" -eq 1 ] || fail "expected one LV2 plug-in in $bundle, found: $uri"
    plugin_id="lv2:$uri"
    own_state="port values"
    edition=lv2
else
    edition=vst
    plugin_id="lxvst:$unique_id"
    own_state=chunk
fi

# The scanner exits 0 even when it fails; only its cache file tells.
scan() {
    run_limited "$work/scan.log" env LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" "$plugin" || fail "scanner failed"
    local entries=("$work"/cache/ardour7/vst/*.v2i)
    [ -f "${entries[0]}" ] || { cat "$work/scan.log" >&2; fail "the scanner wrote no cache entry"; }
    [ ${#entries[@]} -eq 1 ] || fail "expected one cache entry, found ${#entries[@]}"
    [ "${entries[0]}" -nt "$plugin" ] || fail "the cache entry is not newer than the library"
    cache_entry=${entries[0]}
}

# The VST3 scanner exits 1 on a bad bundle; the Lua session tool reads only its cache entry.
scan_vst3() {
    run_limited "$work/scan.log" env LD_LIBRARY_PATH=/usr/lib/ardour7 "$vst3_scanner" -q -f "$bundle" ||
        fail "the VST3 scanner refused $bundle"
    local entries=("$work"/cache/ardour7/vst/*.v3i)
    [ -f "${entries[0]}" ] || { cat "$work/scan.log" >&2; fail "the VST3 scanner wrote no cache entry"; }
    [ ${#entries[@]} -eq 1 ] || fail "expected one VST3 cache entry, found ${#entries[@]}"
    cache_entry=${entries[0]}
    plugin_id="vst3:$(python3 "$here/ardour_xml.py" attributes "$cache_entry" VST3Info | sed -n 's/^uid=//p')"
}

# check_attributes <xml> <element> <name=value...>
check_attributes() {
    local file=$1 element=$2 got bad=0
    shift 2
    got=$(python3 "$here/ardour_xml.py" attributes "$file" "$element")
    for want in "$@"; do
        if ! grep -qxF -- "$want" <<<"$got"; then
            echo "$element: want $want, got $(grep "^${want%%=*}=" <<<"$got" || echo nothing)" >&2
            bad=1
        fi
    done
    [ "$bad" -eq 0 ] || { echo "$got" >&2; fail "$element in $file differs"; }
}

# float32 <values...>: the values as 32-bit floats, printed as the session script prints them.
float32() {
    python3 -c 'import struct, sys; print(" ".join("%.9g" % struct.unpack("<f", struct.pack("<f", float(v)))[0] for v in sys.argv[1:]))' "$@"
}

# params_of <session-folder> <name>: the plug-in's values after loading the session in a new process.
params_of() {
    params_log="$work/params-$(date +%s%N).log"
    host_step "Ardour params, $check check in $(basename "$work")" "$params_log" params_printed \
        ardour_run "$params_log" params "$1" "$2" "$rate" "$block" >&2 || fail "Ardour run 'params' failed (log $params_log)"
    sed -n 's/^params //p' "$params_log"
}

# create <check> <params...>: a new session with the plug-in at those values, from scratch.
create() {
    rm -rf "${work:?}/$1"
    ardour_run "$work/create.log" create "$work/$1" "$1" "$rate" "$block" "$plugin_id" "${@:2}"
}

# The render check's export, from scratch; export_checks_out compares it with the direct render.
export_session() {
    rm -rf "$work/out"
    mkdir -p "$work/out"
    ardour_run "$work/export.log" export "$work/render" render "$rate" "$block" "$work/out" "$frames" "$preset"
}
export_checks_out() {
    local exported=("$work"/out/*.wav)
    [ -f "${exported[0]}" ] && [ ${#exported[@]} -eq 1 ] || { echo "expected one exported file in $work/out" >&2; return 1; }
    latency=$(sed -n 's/^latency //p' "$work/export.log")
    [ -n "$latency" ] || { echo "the export log gives no latency" >&2; return 1; }
    "$tool" compare "$plugin" "$audio/input-L.wav" "$audio/input-R.wav" "${exported[0]}" "$block" "${params[@]}" \
        "$latency"
}

# The state check's change of one value, saved at once, from the session as first saved.
change_session() {
    cp "$work/saved.ardour" "$saved"
    ardour_run "$work/change.log" change "$work/state" state "$rate" "$block" 2 0.125
}
change_saved() { [ "$(float32 $(python3 "$here/ardour_xml.py" state "$saved" 2>/dev/null))" = "$want" ]; }

case "$edition:$check" in
vst3:scan)
    scan_vst3
    cid=$(sed -n 's/.*kVst3ClassIdText = "\([0-9A-F]*\)".*/\1/p' "$here/../../meta/Fernlow2Meta.h")
    check_attributes "$cache_entry" VST3Info "uid=$cid" name=Fernlow2 vendor=mossgrove "category=Fx|EQ" \
        n_inputs=2 n_outputs=2 n_aux_inputs=0 n_aux_outputs=0 n_midi_inputs=0 n_midi_outputs=0
    echo "scan: Fernlow2 by mossgrove, class $cid, Fx|EQ, 2 in, 2 out, no MIDI"
    ;;
*:scan)
    scan
    echo "cache entry: $(basename "$cache_entry")"
    check_attributes "$cache_entry" VST2Cache "binary=$plugin" arch=x86_64
    check_attributes "$cache_entry" VST2Info "id=$unique_id" name=Fernlow2 creator=mossgrove category=Effect \
        n_inputs=2 n_outputs=2 n_midi_inputs=0 n_midi_outputs=0 is_instrument=0 can_process_replace=1 has_editor=0
    echo "scan: Fernlow2 by mossgrove, 0x666E6C77, Effect, 2 in, 2 out, no MIDI, replacing, no editor"
    ;;
*:render)
    # Far from the defaults in every parameter. The crossovers give segments that end every 8
    # (treble) and 64 (bass) frames at the rate; both divide the block, so however many silent
    # blocks Ardour runs before the range, the segments line up as in a fresh instance.
    case $rate in
    48000) params=(0.9 0.145 0.15 0.131 0.8) ;;
    44100) params=(0.2 0.13 0.85 0.1255 0.1) ;;
    *) fail "no render settings for $rate Hz" ;;
    esac
    frames=$((2 * rate))
    [ -n "$bundle" ] || scan
    [ "$edition" != vst3 ] || scan_vst3
    host_step "Ardour create, render check in $(basename "$work")" "$work/create.log" session_saved \
        create render "${params[@]}" || fail "Ardour run 'create' failed (log $work/create.log)"
    audio="$work/render/interchange/render/audiofiles"
    [ -d "$audio" ] || fail "no folder $audio"
    "$tool" generate "$audio/input-L.wav" "$audio/input-R.wav" "$rate" "$frames"
    python3 "$here/ardour_xml.py" add-audio "$work/render/render.ardour" "Fernlow2 test" input-L.wav input-R.wav "$frames"
    host_step "Ardour export, render check in $(basename "$work")" "$work/export.log" export_checks_out \
        export_session || fail "Ardour run 'export' failed (log $work/export.log)"
    export_checks_out || fail "the export differs from the direct render"
    echo "Ardour reports a plug-in latency of $latency frames"
    # The VST3 edition reports its delay, and tells Ardour when a load moved it.
    if [ "$edition" = vst3 ]; then
        delay=$("$tool" delay "$rate" "${params[@]}")
        [ "$latency" = "$delay" ] || fail "Ardour compensates $latency frames, the plug-in delays by $delay"
    fi
    ;;
*:state)
    params=(0.83 0.27 0.61 0.07 0.94)
    defaults=(0.5 0.75 0.5 0.25 0.5)
    want=$(float32 "${params[@]}")
    [ -n "$bundle" ] || scan
    [ "$edition" != vst3 ] || scan_vst3
    host_step "Ardour create, state check in $(basename "$work")" "$work/create.log" session_saved \
        create state "${params[@]}" || fail "Ardour run 'create' failed (log $work/create.log)"
    saved="$work/state/state.ardour"
    cp "$saved" "$work/saved.ardour"
    # The plug-in's own state: the VST edition's chunk, or the port values Ardour keeps by symbol
    # for the LV2 edition.
    own=$(python3 "$here/ardour_xml.py" state "$saved")
    [ "$(float32 $own)" = "$want" ] || fail "the saved $own_state holds $own, want $want"

    got=$(params_of "$work/state" state)
    [ "$got" = "$want" ] || fail "as saved, the session comes back with $got, want $want"

    # Ardour replays its own copy of the values before it loads the plug-in's state; without them
    # only that state can bring the settings back.
    python3 "$here/ardour_xml.py" strip-values "$saved"
    got=$(params_of "$work/state" state)
    [ "$got" = "$want" ] || fail "restored from the $own_state alone, the session comes back with $got, want $want"

    # And with neither, the plug-in keeps its defaults: the check above can fail.
    python3 "$here/ardour_xml.py" strip-state "$saved"
    got=$(params_of "$work/state" state)
    [ "$got" = "$(float32 "${defaults[@]}")" ] ||
        fail "without values and $own_state, the session comes back with $got, want the defaults"
    echo "state: saved $want; restored as saved and from the $own_state alone; without it: $got"

    # One value changed and saved at once, with no process call between: the change comes back.
    if [ "$edition" = vst3 ]; then
        changed=("${params[@]}")
        changed[2]=0.125
        want=$(float32 "${changed[@]}")
        host_step "Ardour change, state check in $(basename "$work")" "$work/change.log" change_saved \
            change_session || fail "Ardour run 'change' failed (log $work/change.log)"
        own=$(python3 "$here/ardour_xml.py" state "$saved")
        [ "$(float32 $own)" = "$want" ] || fail "saved at once after a change, the chunk holds $own, want $want"
        got=$(params_of "$work/state" state)
        [ "$got" = "$want" ] || fail "saved at once after a change, the session comes back with $got, want $want"
        echo "state: changed Mid to 0.125, saved at once, came back as $got"
    fi
    ;;
*)
    fail "unknown check $check"
    ;;
esac
echo "$check: passed"
