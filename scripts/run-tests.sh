#!/usr/bin/env bash
# Installs what the tests need, then runs every test stage in scripts/test.d in order.
# FERNLOW2_STAGES="10 20" limits the run to stages whose names start with those prefixes.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/install-deps.sh" || exit 1

export FERNLOW2_TALLY FERNLOW2_HOST_CRASHES
FERNLOW2_TALLY=$(mktemp)
# Each crash of a real host that the host-crash rule tolerated (scripts/lib.sh host_step): a line,
# then the host's last log lines indented.
FERNLOW2_HOST_CRASHES=$(mktemp)
failed_stages=()
# Trees already made shorten their stages; the times of this run say so (scripts/readme-times.sh).
trees=$(cd "$here/.." && for d in build/*/CMakeCache.txt; do [ -f "$d" ] && basename "$(dirname "$d")"; done | xargs)
echo "=== build trees at the start: ${trees:-none}"
for stage in "$here"/test.d/*.sh; do
    name=$(basename "$stage" .sh)
    if [ -n "${FERNLOW2_STAGES:-}" ]; then
        keep=0
        for p in $FERNLOW2_STAGES; do [[ $name == "$p"* ]] && keep=1; done
        [ $keep -eq 1 ] || continue
    fi
    echo "=== stage $name"
    start=$SECONDS
    crash_lines=$(wc -l <"$FERNLOW2_HOST_CRASHES")
    if bash "$stage"; then
        echo "=== stage $name passed in $((SECONDS - start)) s"
    else
        echo "=== stage $name FAILED after $((SECONDS - start)) s"
        failed_stages+=("$name")
    fi
    if [ "$(wc -l <"$FERNLOW2_HOST_CRASHES")" -gt "$crash_lines" ]; then
        echo "=== stage $name: host crashes tolerated (the hosts' last log lines below each)"
        tail -n +$((crash_lines + 1)) "$FERNLOW2_HOST_CRASHES"
    fi
done

# Each stage adds "passed failed skipped" lines, from ctest's JUnit reports or its own checks.
passed=0 failed=0 skipped=0
while read -r p f s; do
    passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + ${s:-0}))
done <"$FERNLOW2_TALLY"
crashes=$(grep -c '^[^ ]' "$FERNLOW2_HOST_CRASHES")
rm -f "$FERNLOW2_TALLY" "$FERNLOW2_HOST_CRASHES"
[ ${#failed_stages[@]} -eq 0 ] || { echo "failed stages: ${failed_stages[*]}"; [ "$failed" -gt 0 ] || failed=${#failed_stages[@]}; }
echo "=== all stages in $SECONDS s on $(nproc 2>/dev/null || echo ?) cores"
echo "tests: $passed passed, $failed failed, $skipped skipped, $crashes host crash$([ "$crashes" -eq 1 ] || echo es) tolerated"
[ ${#failed_stages[@]} -eq 0 ] && [ "$failed" -eq 0 ]
