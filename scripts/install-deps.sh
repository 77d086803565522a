#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages/<group>.txt (all groups when none is
# named), asking apt-get only for those that are missing. A group with a <group>.optional file
# beside its list may fail to install with a warning only; its tests skip without it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
    for f in "$here"/packages/*.txt; do groups+=("$(basename "$f" .txt)"); done
fi

# missing_of <group>: the packages of a group that are not installed yet.
missing_of() {
    local list="$here/packages/$1.txt" pkg status
    [ -f "$list" ] || { echo "install-deps: no package list '$1'" >&2; return 2; }
    while read -r pkg _; do
        case "$pkg" in ''|'#'*) continue ;; esac
        status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
        [ "$status" = installed ] || echo "$pkg"
    done < "$list"
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Wait for a concurrent apt run instead of failing on its lock.
apt_opts=(-o DPkg::Lock::Timeout=1800 -o Acquire::Retries=3)
updated=0

install() {
    echo "install-deps: installing $*" >&2
    if ! $sudo apt-get "${apt_opts[@]}" install -y --no-install-recommends "$@"; then
        [ $updated -eq 1 ] && return 1
        updated=1
        $sudo apt-get "${apt_opts[@]}" update && $sudo apt-get "${apt_opts[@]}" install -y --no-install-recommends "$@"
    fi
}

required=()
optional=()
for g in "${groups[@]}"; do
    # A group may need a foreign architecture first (e.g. i386 for 32-bit Wine).
    if [ -f "$here/packages/$g.pre" ]; then bash "$here/packages/$g.pre"; fi
    missing=$(missing_of "$g") || exit 2
    [ -n "$missing" ] || continue
    if [ -f "$here/packages/$g.optional" ]; then optional+=("$g"); else required+=($missing); fi
done

if [ ${#required[@]} -gt 0 ]; then install "${required[@]}" || exit 1; fi
for g in "${optional[@]}"; do
    install $(missing_of "$g") || echo "install-deps: WARNING: could not install the optional group '$g'; its tests will skip" >&2
done
exit 0
