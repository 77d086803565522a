#!/usr/bin/env bash
# The packages as a user meets them: scripts/package.sh writes dist/ (lintian checks the .debs
# there), the checksums verify, both .debs install with apt-get, the renderer runs from PATH, the
# loader tests load the installed plug-ins, and purging the packages leaves no file behind.
# Runs after the cross stage, whose build trees supply the archives' libraries.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

packages=(fernlow2-plugins fernlow2-render)
for pkg in fernlow2 "${packages[@]}"; do
    if dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qx installed; then
        echo "the package $pkg is installed already; remove it first (apt-get purge $pkg)"
        echo "0 1 0" >>"$tally"
        exit 1
    fi
done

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
plugins_deb=$(awk '$2 ~ /^fernlow2-plugins_.*_amd64\.deb$/ {print $2}' "$top/dist/SHA256SUMS")
render_deb=$(awk '$2 ~ /^fernlow2-render_.*_amd64\.deb$/ {print $2}' "$top/dist/SHA256SUMS")
version=${plugins_deb#fernlow2-plugins_}
version=${version%_amd64.deb}
check "the two packages are of one version" test "$render_deb" = "fernlow2-render_${version}_amd64.deb"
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
check "the Linux archive holds the read-me, the licence and the presets" archive_holds \
    "$top/dist/$linux.tar.gz" "$linux/README.txt" "$linux/LICENSE" "$linux/presets/bass-boost.fxp" \
    "$linux/x86-64/lv2/fernlow2.lv2/presets.ttl"
check "the Windows archive holds the read-me, the licence and the presets" archive_holds \
    "$top/dist/$windows.zip" "$windows/README.txt" "$windows/LICENSE.txt" "$windows/presets/bass-boost.fxp"
# archive, member, the build tree's file the tests loaded
same_as_tested() {
    local archive member tree
    while read -r archive member tree; do
        case $archive in
            *.zip) unzip -p "$top/dist/$archive" "$member" ;;
            *) tar -xzOf "$top/dist/$archive" "$member" ;;
        esac | cmp - "$top/build/$tree" || return 1
    done <<EOF
$linux.tar.gz $linux/x86-64/vst/Fernlow264.so native/plugin/Fernlow264.so
$linux.tar.gz $linux/i686/vst/Fernlow232.so linux-i686/plugin/Fernlow232.so
$linux.tar.gz $linux/x86-64/lv2/fernlow2.lv2/fernlow2.so native/lib/lv2/fernlow2.lv2/fernlow2.so
$linux.tar.gz $linux/i686/lv2/fernlow2.lv2/fernlow2.so linux-i686/lib/lv2/fernlow2.lv2/fernlow2.so
$windows.zip $windows/x64/vst/Fernlow264.dll mingw-x86_64/plugin/Fernlow264.dll
$windows.zip $windows/x86/vst/Fernlow232.dll mingw-i686/plugin/Fernlow232.dll
EOF
}
check "the archives hold each architecture's libraries, the ones the test stages loaded" same_as_tested
crlf_text() {
    local text
    text=$(unzip -p "$1" "$2")
    [ -n "$text" ] && ! grep -qv $'\r$' <<<"$text"
}
check "the Windows read-me has Windows line ends" crlf_text "$top/dist/$windows.zip" "$windows/README.txt"

# What each package asks for: the plug-ins nothing but the C library, so that they pull in no
# audio file, FFT or drawing library; the renderer those three.
field() { dpkg-deb -f "$top/dist/$1" "$2"; }
check "fernlow2-plugins depends on the C library only" \
    bash -c '[[ $1 =~ ^libc6(\ \([^\)]*\))?$ ]]' _ "$(field "$plugins_deb" Depends)"
check "fernlow2-plugins provides a virtual package per edition" \
    bash -c '[[ $1 == *vst-plugin* && $1 == *lv2-plugin* ]]' _ "$(field "$plugins_deb" Provides)"
needs_all() {
    local have=$1 lib
    shift
    for lib in "$@"; do grep -q "$lib" <<<"$have" || { echo "no $lib in: $have"; return 1; }; done
}
check "fernlow2-render depends on libsndfile, FFTW and cairo" \
    needs_all "$(field "$render_deb" Depends)" libsndfile1 libfftw3 libcairo2
check "fernlow2-render recommends fernlow2-plugins" test "$(field "$render_deb" Recommends)" = fernlow2-plugins

# Which paths of the packages exist before they are installed: those must still be there after
# they are purged, and every other one must be gone.
paths=$(for d in "$plugins_deb" "$render_deb"; do dpkg-deb --fsys-tarfile "$top/dist/$d" | tar -t; done |
    sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$' | sort -u)
before=$(mktemp)
while read -r p; do if [ -e "$p" ]; then echo "$p"; fi; done <<<"$paths" >"$before"
remove_packages() { apt-get -o DPkg::Lock::Timeout=1800 purge -y "${packages[@]}" >/dev/null 2>&1 || true; }
trap 'remove_packages; rm -f "$before"' EXIT

export DEBIAN_FRONTEND=noninteractive
check "apt-get installs both packages" \
    apt-get -o DPkg::Lock::Timeout=1800 install -y --no-install-recommends "$top/dist/$plugins_deb" \
    "$top/dist/$render_deb"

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
check "the factory presets are installed" cmp /usr/share/fernlow2/presets/bass-boost.fxp \
    "$top/build/native/share/fernlow2/presets/bass-boost.fxp"
check "the installed LV2 bundle is the only one in /usr/lib/lv2 with its URI" \
    bash -c '[ "$(LV2_PATH=/usr/lib/lv2 lv2ls | grep -cx urn:mossgrove:fernlow2)" = 1 ]'

# The loader tests with the installed library in place of the build tree's.
FERNLOW2_PLUGIN=$installed run_ctest native -LE 'render|concurrency' || status=1

remove_packages
left=$(while read -r p; do if [ -e "$p" ] && ! grep -qxF "$p" "$before"; then echo "$p"; fi; done <<<"$paths")
check "purging the packages leaves none of their files behind" test -z "$left"
[ -z "$left" ] || echo "left behind: $left"
check "the packages are gone" bash -c '! dpkg-query -W -f="\${db:Status-Status}\n" "$@" 2>/dev/null | grep -qx installed' \
    _ "${packages[@]}"
exit $status
