#!/usr/bin/env bash
# The packages as a user meets them: scripts/package.sh writes dist/ (lintian checks the .deb
# there), the checksums verify, the .deb installs with apt-get, the renderer runs from PATH, the
# loader tests load the installed plug-in, and removing the package leaves no file behind.
# Runs after the cross stage, whose build trees supply the archives' libraries.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

if dpkg-query -W -f='${db:Status-Status}' fernlow2 2>/dev/null | grep -qx installed; then
    echo "a fernlow2 package is installed already; remove it first (apt-get purge fernlow2)"
    echo "0 1 0" >>"$tally"
    exit 1
fi

bash "$top/scripts/package.sh"

# check <what> <command...>: one user-visible check, counted in the tally.
status=0
check() {
    local what=$1; shift
    if "$@"; then
        echo "ok: $what"
        echo "1 0 0" >>"$tally"
    else
        echo "FAILED: $what"
        echo "0 1 0" >>"$tally"
        status=1
    fi
}

check "the checksums verify" bash -c 'cd "$1" && sha256sum --strict -c SHA256SUMS' _ "$top/dist"
deb=$(awk '/_amd64\.deb$/ {print $2}' "$top/dist/SHA256SUMS")
version=${deb#fernlow2_}
version=${version%_amd64.deb}
IFS=. read -r major minor patch tweak <<<"$version"
vendor_version=$((major * 1000 + ${minor:-0} * 100 + ${patch:-0} * 10 + ${tweak:-0}))

archive_holds() {
    local listing
    case $1 in
        *.zip) listing=$(unzip -Z1 "$1") ;;
        *) listing=$(tar -tzf "$1") ;;
    esac
    shift
    for f in "$@"; do grep -qx "$f" <<<"$listing" || { echo "$f is not in the archive"; return 1; }; done
}
linux=Fernlow2-$version-linux windows=Fernlow2-$version-windows
check "the Linux archive holds the read-me and the licence" archive_holds \
    "$top/dist/$linux.tar.gz" "$linux/README.txt" "$linux/LICENSE"
check "the Windows archive holds the read-me and the licence" archive_holds \
    "$top/dist/$windows.zip" "$windows/README.txt" "$windows/LICENSE.txt"
# archive, member, the build tree whose tests loaded it
same_as_tested() {
    local archive member tree
    while read -r archive member tree; do
        case $archive in
            *.zip) unzip -p "$top/dist/$archive" "$member" ;;
            *) tar -xzOf "$top/dist/$archive" "$member" ;;
        esac | cmp - "$top/build/$tree/plugin/${member##*/}" || return 1
    done <<EOF
$linux.tar.gz $linux/Fernlow264.so native
$linux.tar.gz $linux/Fernlow232.so linux-i686
$windows.zip $windows/Fernlow264.dll mingw-x86_64
$windows.zip $windows/Fernlow232.dll mingw-i686
EOF
}
check "the archives hold both libraries each, the ones the test stages loaded" same_as_tested
crlf_text() {
    local text
    text=$(unzip -p "$1" "$2")
    [ -n "$text" ] && ! grep -qv $'\r$' <<<"$text"
}
check "the Windows read-me has Windows line ends" crlf_text "$top/dist/$windows.zip" "$windows/README.txt"

# Which paths of the package exist before it is installed: those must still be there after it is
# removed, and every other one must be gone.
paths=$(dpkg-deb --fsys-tarfile "$top/dist/$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$')
before=$(mktemp)
while read -r p; do if [ -e "$p" ]; then echo "$p"; fi; done <<<"$paths" >"$before"
remove_package() { apt-get -o DPkg::Lock::Timeout=1800 purge -y fernlow2 >/dev/null 2>&1 || true; }
trap 'remove_package; rm -f "$before"' EXIT

export DEBIAN_FRONTEND=noninteractive
check "apt-get installs the package" \
    apt-get -o DPkg::Lock::Timeout=1800 install -y --no-install-recommends "$top/dist/$deb"

installed=/usr/lib/vst/Fernlow264.so
run_info() { (cd / && PATH="/usr/bin:$PATH" fernlow2-render --info "$@"); }
info=$(run_info 2>&1) || true
if grep -qx "library: *$installed" <<<"$info"; then
    echo "fernlow2-render finds $installed by itself"
else
    echo "fernlow2-render does not look beside itself yet ($(head -n 1 <<<"$info")): naming the plug-in"
    info=$(run_info --plugin "$installed" 2>&1) || true
fi
echo "$info"
check "fernlow2-render from PATH loads the installed plug-in" grep -qx "library: *$installed" <<<"$info"
check "the plug-in's vendor version is the package version's ($vendor_version)" \
    grep -qx "vendor version: *$vendor_version" <<<"$info"
check "the installed plug-in exports only its entry and needs only the C library" \
    bash "$top/tests/check_linux_library.sh" "$installed"
check "the manual page is installed" test -s /usr/share/man/man1/fernlow2-render.1.gz
manual=$(zcat /usr/share/man/man1/fernlow2-render.1.gz)
for section in SYNOPSIS EXAMPLES "EXIT STATUS" ENVIRONMENT "SEE ALSO"; do
    check "the manual page has $section" grep -q "^\.SH \"\?$section\"\?\$" <<<"$manual"
done

# The loader tests with the installed library in place of the build tree's.
FERNLOW2_PLUGIN=$installed run_ctest native -LE 'render|concurrency' || status=1

remove_package
left=$(while read -r p; do if [ -e "$p" ] && ! grep -qxF "$p" "$before"; then echo "$p"; fi; done <<<"$paths")
check "removing the package leaves none of its files behind" test -z "$left"
[ -z "$left" ] || echo "left behind: $left"
check "the package is gone" bash -c '! dpkg-query -W -f="\${db:Status-Status}" fernlow2 2>/dev/null | grep -qx installed'
exit $status
