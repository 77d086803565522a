# Shared by the test stages: configure, build and test the trees of CMakePresets.json (each in
# build/<preset>), tallying the test results from ctest's JUnit report.
jobs=$(nproc 2>/dev/null || echo 2)
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tally=${FERNLOW2_TALLY:-/dev/null}

# preset_configure <preset>: configures build/<preset>; the log is shown only when it fails.
preset_configure() {
    local log="$top/build/$1.configure.log"
    mkdir -p "$top/build"
    (cd "$top" && cmake --preset "$1") >"$log" 2>&1 || { cat "$log"; return 1; }
}

# preset_build <preset> [cmake --build args...]: configures and builds build/<preset>.
preset_build() {
    local preset=$1; shift
    preset_configure "$preset" || return 1
    (cd "$top" && cmake --build --preset "$preset" -j "$jobs" "$@")
}

# junit_tally <report.xml>: "passed failed skipped" of a ctest JUnit report. A test that did not
# run counts as skipped only when it asked to be (SKIP_RETURN_CODE, SKIP_REGULAR_EXPRESSION);
# one whose program is missing, say, failed, as ctest itself says.
junit_tally() {
    awk '
        /<testcase / {
            status = ""
            if (match($0, /status="[a-z]*"/)) status = substr($0, RSTART + 8, RLENGTH - 9)
            if (status == "run") passed++
            else if (status == "disabled") skipped++
            else if (status == "notrun") pending = 1
            else failed++
            next
        }
        pending && /<skipped / { if ($0 ~ /message="SKIP_/) skipped++; else failed++; pending = 0 }
        pending && /<\/testcase>/ { failed++; pending = 0 }
        END { printf "%d %d %d\n", passed, failed, skipped }' "$1"
}

# run_ctest <preset> [ctest args...]: runs the preset's tests and adds their results to the tally.
run_ctest() {
    local preset=$1; shift
    local report rc
    report=$(mktemp --suffix=.xml)
    set +e
    (cd "$top" && ctest --preset "$preset" -j "$jobs" --output-junit "$report" "$@")
    rc=$?
    set -e
    if [ -s "$report" ]; then
        junit_tally "$report" >>"$tally"
    else
        echo "0 1 0" >>"$tally"
    fi
    rm -f "$report"
    return "$rc"
}

# run_check <name> <command...>: one check of a stage's own, added to the tally.
run_check() {
    local name=$1; shift
    if "$@"; then
        echo "$name: passed"
        echo "1 0 0" >>"$tally"
    else
        echo "$name: FAILED"
        echo "0 1 0" >>"$tally"
        return 1
    fi
}

# host_step <what> <log> <verify> <step...>: one step of a real host (an export, a save) under
# the host-crash rule. Hosts crash now and then by themselves (a segfault in Ardour's export, an
# abort at exit): when the step dies by a signal, it counts if <verify> accepts what it left;
# otherwise it runs once more. A second crash fails, and so does any other failure. <step> must
# start from scratch each time. Each crash is printed with the host's last log lines; each
# tolerated one goes, with those lines, to $FERNLOW2_HOST_CRASHES, which run-tests.sh shows after
# the stage and counts in its tally (ctest shows a passing test's output to nobody).
host_step() {
    local what=$1 log=$2 verify=$3 try rc signal lines
    shift 3
    for try in 1 2; do
        rc=0
        "$@" || rc=$?
        [ "$rc" -gt 128 ] && [ "$rc" -le 192 ] || return "$rc"
        signal="signal $((rc - 128)) ($(kill -l $((rc - 128)) 2>/dev/null || echo ?))"
        lines=$(tail -n 12 "$log" | sed 's/^/    | /')
        echo "host crash: $what: the host died by $signal, try $try; its last log lines:"
        echo "$lines"
        if [ "$try" -eq 2 ]; then
            echo "host crash: $what: a second crash; failing"
            return "$rc"
        fi
        if "$verify"; then
            echo "host crash: $what: its result is complete and checks out; taken"
            printf '%s\n%s\n' "$what: died by $signal; its result checked out and was taken" "$lines" \
                >>"${FERNLOW2_HOST_CRASHES:-/dev/null}"
            return 0
        fi
        echo "host crash: $what: its result is incomplete or wrong; running the step once more"
        printf '%s\n%s\n' "$what: died by $signal; its result was incomplete or wrong, so the step ran again" \
            "$lines" >>"${FERNLOW2_HOST_CRASHES:-/dev/null}"
    done
}
