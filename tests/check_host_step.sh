#!/usr/bin/env bash
# The host-crash rule (scripts/lib.sh host_step) with a stand-in host that dies by a signal on
# the tries it is told to: what passes, what fails, what is run again and what is counted.
set -uo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FERNLOW2_HOST_CRASHES="$work/crashes"

# fake_host <fates...>: each run takes the next fate: "ok", "crash-done" (writes the result, then
# dies by SIGSEGV), "crash" (dies before writing it), "abort-done" (SIGABRT after writing), "wrong"
# (writes a wrong result, then dies), "fail" (exits 1).
fake_host() {
    local runs fate
    runs=$(($(cat "$work/runs") + 1))
    echo "$runs" >"$work/runs"
    fate=${fates[$((runs - 1))]}
    rm -f "$work/result"
    echo "host log line of run $runs" >"$work/log"
    case $fate in
    ok) echo good >"$work/result" ;;
    crash-done) echo good >"$work/result"; bash -c 'kill -SEGV $$' ;;
    abort-done) echo good >"$work/result"; bash -c 'kill -ABRT $$' ;;
    crash) bash -c 'kill -SEGV $$' ;;
    wrong) echo bad >"$work/result"; bash -c 'kill -SEGV $$' ;;
    fail) return 1 ;;
    esac
}
result_good() { [ "$(cat "$work/result" 2>/dev/null)" = good ]; }

status=0
# fates, want exit (0 or not), want runs, want tolerated crashes
while read -r fate_list want_rc want_runs want_crashes; do
    IFS=, read -r -a fates <<<"$fate_list"
    echo 0 >"$work/runs"
    : >"$FERNLOW2_HOST_CRASHES"
    out=$(host_step "step" "$work/log" result_good fake_host 2>&1)
    rc=$?
    runs=$(cat "$work/runs")
    crashes=$(grep -c '^[^ ]' "$FERNLOW2_HOST_CRASHES")
    if { [ "$want_rc" = 0 ] && [ "$rc" -ne 0 ]; } || { [ "$want_rc" != 0 ] && [ "$rc" -eq 0 ]; } ||
        [ "$runs" != "$want_runs" ] || [ "$crashes" != "$want_crashes" ]; then
        echo "FAIL: $fate_list: exit $rc, $runs runs, $crashes tolerated; want exit $want_rc, $want_runs runs, $want_crashes tolerated"
        echo "$out"
        status=1
    elif [[ $fate_list == *crash* || $fate_list == *abort* || $fate_list == *wrong* ]] &&
        ! { grep -q "host log line of run 1" <<<"$out" &&
            { [ "$want_crashes" -eq 0 ] || grep -q "host log line of run 1" "$FERNLOW2_HOST_CRASHES"; }; }; then
        echo "FAIL: $fate_list: the host's log is not shown"
        echo "$out"
        status=1
    else
        echo "ok: $fate_list"
    fi
done <<'CASES'
ok 0 1 0
fail 1 1 0
crash-done 0 1 1
abort-done 0 1 1
crash,ok 0 2 1
wrong,ok 0 2 1
crash,crash-done 1 2 1
crash,crash 1 2 1
wrong,wrong 1 2 1
crash,fail 1 2 1
CASES
exit $status
