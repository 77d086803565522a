#!/usr/bin/env bash
# Puts the times of a full test run into README.md's Building and testing section, between its
# marker comments: the whole test command, the main job and the packaging script in the fresh
# clone of stage 85, and each stage.
#   bash scripts/run-tests.sh | tee build/test-run.log
#   bash scripts/readme-times.sh build/test-run.log
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
source "$here/readme-block.sh"
[ $# -eq 1 ] && [ -s "$1" ] || { echo "usage: bash scripts/readme-times.sh <log of bash scripts/run-tests.sh>" >&2; exit 2; }
log=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A full run only: every stage of scripts/test.d, each passed.
for stage in "$here"/test.d/*.sh; do
    name=$(basename "$stage" .sh)
    grep -q "^=== stage $name passed in [0-9]* s$" "$log" ||
        { echo "readme-times: stage $name did not pass in this run; the table takes full, passing runs" >&2; exit 1; }
done
grep -q '^=== all stages in [0-9]* s on [0-9]* cores$' "$log" ||
    { echo "readme-times: the log has no total time" >&2; exit 1; }

minutes() { if [ "$1" -ge 60 ]; then echo "$(($1 / 60)) min $(($1 % 60)) s"; else echo "$1 s"; fi; }
total=$(sed -n 's/^=== all stages in \([0-9]*\) s on .*/\1/p' "$log")
cores=$(sed -n 's/^=== all stages in [0-9]* s on \([0-9]*\) cores$/\1/p' "$log")
trees=$(sed -n 's/^=== build trees at the start: //p' "$log")
[ -n "$trees" ] || { echo "readme-times: the log does not say which build trees were there at the start" >&2; exit 1; }
fresh() { sed -n "s/^fresh clone: $1 passed in \([0-9]*\) s$/\1/p" "$log"; }
main_job=$(fresh main-job) package=$(fresh package)
[ -n "$main_job" ] && [ -n "$package" ] || { echo "readme-times: no fresh-clone times in the log" >&2; exit 1; }
{
    if [ "$trees" = none ]; then
        echo "From a run that started with no build trees, as CI does:"
    else
        echo "From a run that started with these build trees already made, which shortens their stages (CI"
        echo "starts with none): $(sed 's/[^ ]*/`build\/&`/g; s/ /, /g' <<<"$trees")."
    fi
    echo
    echo "| on $cores cores | time |"
    echo "|---|---:|"
    echo "| \`bash scripts/run-tests.sh\`, every stage | $(minutes "$total") |"
    echo "| \`bash scripts/run-main.sh\` in a fresh clone | $(minutes "$main_job") |"
    echo "| \`bash scripts/package.sh\` in a fresh clone, after it | $(minutes "$package") |"
    sed -n 's/^=== stage \(.*\) passed in \([0-9]*\) s$/\1 \2/p' "$log" | while read -r name seconds; do
        echo "| stage $name | $(minutes "$seconds") |"
    done
} >"$work/block"
replace_block scripts/readme-times.sh "$work/block" "$top/README.md" "$work/readme"
put_in_place "$work/readme" "$top/README.md"
echo "readme-times: README.md's times updated" >&2
