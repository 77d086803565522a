#!/usr/bin/env bash
# Writes the release packages to dist/: fernlow2_VERSION_amd64.deb, Fernlow2-VERSION-linux.tar.gz,
# Fernlow2-VERSION-windows.zip and SHA256SUMS over the three. The libraries come from the test
# stages' own build trees (build/native, build/linux-i686, build/mingw-x86_64, build/mingw-i686):
# a tree that is there is only brought up to date, a missing one is configured as its stage does.
# dist/ gets the new files only once all of them are made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bash "$here/install-deps.sh" core render cross package

# Who signs the Debian package (its Maintainer field and changelog).
maintainer=${FERNLOW2_MAINTAINER:-"mossgrove <fernlow2@mossgrove.invalid>"}
# File dates inside the packages: the last commit's, so the same sources give the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH TZ=UTC

dist="$top/dist"
work="$top/build/package"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# configure_tree <name>: configures build/<name> from its preset, as its test stage does, unless it is.
configure_tree() {
    [ -f "$top/build/$1/CMakeCache.txt" ] && return 0
    (cd "$top" && cmake --preset "$1")
}

library_of() {
    case $1 in
        native) echo Fernlow264.so ;;
        linux-i686) echo Fernlow232.so ;;
        mingw-x86_64) echo Fernlow264.dll ;;
        mingw-i686) echo Fernlow232.dll ;;
    esac
}

# install_tree <name>: the tree's `cmake --install` into $work/stage/<name>.
install_tree() {
    local dir="$top/build/$1" to="$work/stage/$1" lib
    lib=$(library_of "$1")
    cmake --install "$dir" --prefix "$to" >/dev/null
    # A tree whose project has no install rules for them yet: the same places by hand.
    [ -e "$to/lib/vst/$lib" ] || install -D -m 0755 "$dir/plugin/$lib" "$to/lib/vst/$lib"
    if [ "$1" = native ] && [ ! -e "$to/bin/fernlow2-render" ]; then
        install -D -m 0755 "$dir/render/fernlow2-render" "$to/bin/fernlow2-render"
    fi
    cmp -s "$dir/plugin/$lib" "$to/lib/vst/$lib" ||
        { echo "package: the installed $lib differs from the one the tests loaded" >&2; return 1; }
}

for name in native linux-i686 mingw-x86_64 mingw-i686; do
    lib=$(library_of "$name")
    built="$top/build/$name/plugin/$lib"
    before=$( [ -f "$built" ] && sha256sum <"$built" || echo none)
    configure_tree "$name"
    targets=(Fernlow2)
    [ "$name" = native ] && targets+=(fernlow2-render)
    cmake --build "$top/build/$name" -j "$jobs" --target "${targets[@]}" >"$work/build-$name.log" 2>&1 ||
        { cat "$work/build-$name.log"; exit 1; }
    if [ "$before" = none ]; then
        echo "package: $lib built now: no test stage has run on it"
    elif [ "$before" != "$(sha256sum <"$built")" ]; then
        echo "package: $lib rebuilt: its sources changed after the tests ran"
    fi
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$top/build/native/CMakeCache.txt")
[[ $version =~ ^[0-9]+(\.[0-9]+){1,3}$ ]] || { echo "package: no project version in build/native" >&2; exit 1; }
IFS=. read -r major minor patch tweak <<<"$version"
vendor_version=$((major * 1000 + ${minor:-0} * 100 + ${patch:-0} * 10 + ${tweak:-0}))

# The manual page, from the renderer's own --help; the native tree's install rules pick it up.
# help2man puts further usage lines into the synopsis when they start with "or:", and takes
# "*Name*" for a section of its own (Examples and Environment it knows).
mkdir "$work/help"
printf '#!/bin/sh\n"$FERNLOW2_RENDER" "$@" | sed -e "/^Usage:/,/^\\$/ s/^  *fernlow2-render /  or: fernlow2-render /" -e "s/^\\(Exit status\\|See also\\):$/*\\1*/"\n' \
    >"$work/help/fernlow2-render"
chmod +x "$work/help/fernlow2-render"
FERNLOW2_RENDER="$top/build/native/render/fernlow2-render" \
    help2man --no-info --section=1 --version-string="$version" \
    --name="run audio files through a VST 2.4 plug-in and draw its response" \
    --output="$top/build/native/render/fernlow2-render.1" "$work/help/fernlow2-render"

for name in native linux-i686 mingw-x86_64 mingw-i686; do install_tree "$name"; done

# fill <template>: the template with this release's values.
fill() {
    sed -e "s/@VERSION@/$version/g" -e "s/@VENDOR_VERSION@/$vendor_version/g" -e "s/@MAINTAINER@/$maintainer/g" "$1"
}

out="$work/out"
mkdir -p "$out"
stamp() { find "$@" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }

# --- The Linux archive.
linux="Fernlow2-$version-linux"
mkdir "$work/$linux"
install -m 0644 "$work/stage/native/lib/vst/Fernlow264.so" "$work/stage/linux-i686/lib/vst/Fernlow232.so" "$work/$linux/"
fill "$here/package/README-linux.txt" >"$work/$linux/README.txt"
install -m 0644 "$top/LICENSE" "$work/$linux/LICENSE"
chmod 0644 "$work/$linux/README.txt"
stamp "$work/$linux"
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" -cf - "$linux" |
    gzip -9n >"$out/$linux.tar.gz"

# --- The Windows archive: text files with CRLF line ends, for Notepad.
windows="Fernlow2-$version-windows"
mkdir "$work/$windows"
install -m 0644 "$work/stage/mingw-x86_64/lib/vst/Fernlow264.dll" "$work/stage/mingw-i686/lib/vst/Fernlow232.dll" "$work/$windows/"
fill "$here/package/README-windows.txt" | sed 's/$/\r/' >"$work/$windows/README.txt"
sed 's/$/\r/' "$top/LICENSE" >"$work/$windows/LICENSE.txt"
chmod 0644 "$work/$windows"/*.txt
stamp "$work/$windows"
(cd "$work" && find "$windows" | LC_ALL=C sort | zip -q -X -9 "$out/$windows.zip" -@)

# --- The Debian package, laid out as dh would: stripped binaries, compressed manual page and
# changelog, the copyright in the machine-readable format.
deb="$work/debian/fernlow2"
mkdir -p "$deb/DEBIAN"
mkdir -p "$deb/usr/lib/vst" "$deb/usr/bin" "$deb/usr/share/man/man1" "$deb/usr/share/doc/fernlow2"
install -m 0644 "$work/stage/native/lib/vst/Fernlow264.so" "$deb/usr/lib/vst/"
install -m 0755 "$work/stage/native/bin/fernlow2-render" "$deb/usr/bin/"
strip --strip-unneeded --remove-section=.comment --remove-section=.note \
    "$deb/usr/lib/vst/Fernlow264.so" "$deb/usr/bin/fernlow2-render"
gzip -9n <"$work/stage/native/share/man/man1/fernlow2-render.1" >"$deb/usr/share/man/man1/fernlow2-render.1.gz"
# LV2 edition: every bundle the install rules put under lib/lv2 goes to /usr/lib/lv2.
if [ -d "$work/stage/native/lib/lv2" ]; then
    mkdir -p "$deb/usr/lib/lv2"
    cp -R "$work/stage/native/lib/lv2/." "$deb/usr/lib/lv2/"
    find "$deb/usr/lib/lv2" -type d -exec chmod 0755 {} +
    find "$deb/usr/lib/lv2" -type f -exec chmod 0644 {} +
    find "$deb/usr/lib/lv2" -name '*.so' -exec strip --strip-unneeded --remove-section=.comment \
        --remove-section=.note {} +
fi
{
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: Fernlow2"
    echo
    echo "Files: *"
    echo "Copyright: $(sed -n 's/^Copyright (c) //p' "$top/LICENSE")"
    echo "License: Expat"
    echo
    echo "License: Expat"
    sed -e '1,/^Copyright/d' -e 's/^$/./' -e 's/^/ /' "$top/LICENSE" | sed '1{/^ \.$/d}'
} >"$deb/usr/share/doc/fernlow2/copyright"
fill "$here/package/control" >"$work/debian/control"
{
    echo "fernlow2 ($version) unstable; urgency=medium"
    echo
    echo "  * Release $version (vendor version $vendor_version)."
    echo
    echo " -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} >"$work/debian/changelog"
gzip -9n <"$work/debian/changelog" >"$deb/usr/share/doc/fernlow2/changelog.gz"
if [ -s "$here/package/lintian-overrides" ]; then
    install -D -m 0644 "$here/package/lintian-overrides" "$deb/usr/share/lintian/overrides/fernlow2"
fi
find "$deb" -type d -exec chmod 0755 {} +
find "$deb" -type f ! -path "$deb/usr/bin/*" -exec chmod 0644 {} +
(
    cd "$work"
    dpkg-shlibdeps -Tdebian/fernlow2.substvars debian/fernlow2/usr/bin/fernlow2-render \
        debian/fernlow2/usr/lib/vst/Fernlow264.so
    dpkg-gencontrol -pfernlow2 -Pdebian/fernlow2 -Tdebian/fernlow2.substvars -fdebian/files
    cd debian/fernlow2
    find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums
    chmod 0644 DEBIAN/md5sums
)
stamp "$deb"
dpkg-deb --root-owner-group -Zxz --build "$deb" "$out/fernlow2_${version}_amd64.deb" >/dev/null
# No error and no warning: one that cannot be avoided goes in package/lintian-overrides, with
# the reason.
echo "package: lintian:"
lint_status=0
lint=$(lintian --display-info --fail-on error,warning "$out/fernlow2_${version}_amd64.deb" 2>&1) || lint_status=$?
grep -v '^running with root' <<<"$lint" || echo "  (nothing to report)"
[ $lint_status -eq 0 ] || { echo "package: lintian rejects the package" >&2; exit 1; }

# The checksums, then everything into dist/ at once.
files=("fernlow2_${version}_amd64.deb" "$linux.tar.gz" "$windows.zip")
(cd "$out" && sha256sum "${files[@]}" >SHA256SUMS)
mkdir -p "$dist"
for f in "${files[@]}" SHA256SUMS; do mv -f "$out/$f" "$dist/$f"; done
echo "package: written to $dist:"
(cd "$dist" && cat SHA256SUMS)
