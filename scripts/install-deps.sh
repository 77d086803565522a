#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages/<group>.txt (all groups when none is
# named), asking apt-get only for those that are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
    for f in "$here"/packages/*.txt; do groups+=("$(basename "$f" .txt)"); done
fi

wanted=()
for g in "${groups[@]}"; do
    list="$here/packages/$g.txt"
    [ -f "$list" ] || { echo "install-deps: no package list '$g'" >&2; exit 2; }
    # A group may need a foreign architecture first (e.g. i386 for 32-bit Wine).
    if [ -f "$here/packages/$g.pre" ]; then bash "$here/packages/$g.pre"; fi
    while read -r pkg _; do
        case "$pkg" in ''|'#'*) continue ;; esac
        wanted+=("$pkg")
    done < "$list"
done

missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Wait for a concurrent apt run instead of failing on its lock.
apt_opts=(-o DPkg::Lock::Timeout=1800 -o Acquire::Retries=3)
if ! $sudo apt-get "${apt_opts[@]}" install -y --no-install-recommends "${missing[@]}"; then
    $sudo apt-get "${apt_opts[@]}" update
    $sudo apt-get "${apt_opts[@]}" install -y --no-install-recommends "${missing[@]}"
fi
