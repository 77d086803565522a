# Shared by the test stages: configure, build and run a CMake tree, tallying ctest results.
jobs=$(nproc 2>/dev/null || echo 2)
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tally=${FERNLOW2_TALLY:-/dev/null}

# cmake_build <build-dir> [cmake args...]
cmake_build() {
    local dir=$1; shift
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.configure.log" 2>&1 ||
        { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j "$jobs"
}

# run_ctest <build-dir> [ctest args...]: runs the tests and adds "passed failed" to the tally.
run_ctest() {
    local dir=$1; shift
    local log rc
    log=$(mktemp)
    set +e
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    set -e
    local line total failed
    line=$(grep -E 'tests? failed out of [0-9]+' "$log" | tail -n 1)
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    failed=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
    if [ -n "$line" ]; then
        echo "$((total - failed)) $failed" >>"$tally"
    else
        echo "0 1" >>"$tally"
    fi
    rm -f "$log"
    return "$rc"
}
