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

# junit_tally <report.xml>: "passed failed skipped" of a ctest JUnit report.
junit_tally() {
    local statuses
    statuses=$(grep -o '<testcase [^>]*status="[a-z]*"' "$1" | sed -E 's/.*status="([a-z]*)"/\1/') || true
    local passed failed
    passed=$(grep -cx run <<<"$statuses") || true
    failed=$(grep -cx fail <<<"$statuses") || true
    echo "$passed $failed $(grep -cxE 'notrun|disabled' <<<"$statuses" || true)"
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
