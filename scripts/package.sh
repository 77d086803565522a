#!/usr/bin/env bash
# Writes the release packages to dist/: fernlow2-plugins_VERSION_amd64.deb (every edition),
# fernlow2-render_VERSION_amd64.deb (the renderer and its manual page), Fernlow2-VERSION-linux.tar.gz,
# Fernlow2-VERSION-windows.zip and SHA256SUMS over the four. What goes in is what each tree's
# `cmake --install` puts in place, from the test stages' own build trees (build/native,
# build/linux-i686, build/mingw-x86_64, build/mingw-i686): a tree that is there is brought up to
# date, a missing one is configured as its stage does, and every target the tree installs is
# built first. dist/ gets the new files only once all of them are made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bash "$here/install-deps.sh" core render lv2 cross package

# Who signs the Debian packages (their Maintainer field and changelog).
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

# The trees, each with the folder its installed files take in the archives.
trees=(native linux-i686 mingw-x86_64 mingw-i686)
declare -A arch_dir=([native]=x86-64 [linux-i686]=i686 [mingw-x86_64]=x64 [mingw-i686]=x86)
declare -A vst_library=([native]=Fernlow264.so [linux-i686]=Fernlow232.so [mingw-x86_64]=Fernlow264.dll
    [mingw-i686]=Fernlow232.dll)
# Each edition by the folder its install rules fill below lib/, with the virtual package the
# Debian package provides for it. A folder not named here stops the packaging.
declare -A edition_provides=([vst]=vst-plugin [lv2]=lv2-plugin [vst3]=vst3-plugin [clap]=clap-plugin)

for name in "${trees[@]}"; do
    built="$top/build/$name/plugin/${vst_library[$name]}"
    before=$( [ -f "$built" ] && sha256sum <"$built" || echo none)
    # Configured again each time: headers installed since the tree was made turn editions on.
    preset_configure "$name"
    cmake --build "$top/build/$name" -j "$jobs" --target fernlow2_shipped >"$work/build-$name.log" 2>&1 ||
        { cat "$work/build-$name.log"; exit 1; }
    if [ "$before" = none ]; then
        echo "package: ${vst_library[$name]} built now: no test stage has run on it"
    elif [ "$before" != "$(sha256sum <"$built")" ]; then
        echo "package: ${vst_library[$name]} rebuilt: its sources changed after the tests ran"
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

# Each tree's `cmake --install` into $work/stage/<name>; the VST library must be the one the
# tests loaded, and the native tree must hold the LV2 edition (lv2-dev is installed above).
for name in "${trees[@]}"; do
    to="$work/stage/$name"
    cmake --install "$top/build/$name" --prefix "$to" >/dev/null
    cmp -s "$top/build/$name/plugin/${vst_library[$name]}" "$to/lib/vst/${vst_library[$name]}" ||
        { echo "package: the installed ${vst_library[$name]} differs from the one the tests loaded" >&2; exit 1; }
    for edition in $(cd "$to/lib" && ls); do
        [ -n "${edition_provides[$edition]:-}" ] ||
            { echo "package: build/$name installs lib/$edition, which no package entry describes" >&2; exit 1; }
    done
    # The other trees give only their lib/ (the native tree is checked below).
    if [ "$name" != native ]; then
        stray=$(cd "$to" && find . -type f ! -path './lib/*')
        [ -z "$stray" ] || { echo "package: build/$name installs $stray, which no package takes" >&2; exit 1; }
    fi
done
[ -d "$work/stage/native/lib/lv2" ] || { echo "package: build/native installs no LV2 edition" >&2; exit 1; }
# editions_of <tree>: the editions the tree installs.
editions_of() { (cd "$work/stage/$1/lib" && ls); }
echo "package: Linux editions: $(echo $(editions_of native)); Windows editions: $(echo $(editions_of mingw-x86_64))"

is_elf() { [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; }

# fill <template> <tree>: the template with this release's values. A line starting "@<edition>@ "
# is kept, without that mark, only when the tree installs that edition.
fill() {
    local marks=() e editions
    editions=$(editions_of "$2")
    for e in vst lv2 vst3 clap; do
        if grep -qx "$e" <<<"$editions"; then marks+=(-e "s/^@$e@ //"); else marks+=(-e "/^@$e@ /d"); fi
    done
    sed "${marks[@]}" -e "s/@VERSION@/$version/g" -e "s/@VENDOR_VERSION@/$vendor_version/g" \
        -e "s/@MAINTAINER@/$maintainer/g" "$1"
}

out="$work/out"
mkdir -p "$out"
stamp() { find "$@" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }
# normal_modes <dir>: folders and files as a user's copy gets them.
normal_modes() {
    find "$1" -type d -exec chmod 0755 {} +
    find "$1" -type f -exec chmod 0644 {} +
}
# archive_tree <folder> <tree...>: each tree's installed lib/ as <folder>/<architecture>/, and
# the factory presets once, as <folder>/presets/.
archive_tree() {
    local folder=$1 name
    shift
    mkdir "$folder"
    for name in "$@"; do
        mkdir "$folder/${arch_dir[$name]}"
        cp -R "$work/stage/$name/lib/." "$folder/${arch_dir[$name]}/"
    done
    if [ -d "$work/stage/native/share/fernlow2/presets" ]; then
        cp -R "$work/stage/native/share/fernlow2/presets" "$folder/presets"
    fi
    install -m 0644 "$top/LICENSE" "$folder/LICENSE"
}

# --- The Linux archive.
linux="Fernlow2-$version-linux"
archive_tree "$work/$linux" native linux-i686
fill "$here/package/README-linux.txt" native >"$work/$linux/README.txt"
normal_modes "$work/$linux"
stamp "$work/$linux"
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" -cf - "$linux" |
    gzip -9n >"$out/$linux.tar.gz"

# --- The Windows archive: text files with CRLF line ends, for Notepad.
windows="Fernlow2-$version-windows"
archive_tree "$work/$windows" mingw-x86_64 mingw-i686
fill "$here/package/README-windows.txt" mingw-x86_64 | sed 's/$/\r/' >"$work/$windows/README.txt"
sed 's/$/\r/' "$top/LICENSE" >"$work/$windows/LICENSE.txt"
rm "$work/$windows/LICENSE"
normal_modes "$work/$windows"
stamp "$work/$windows"
(cd "$work" && find "$windows" | LC_ALL=C sort | zip -q -X -9 "$out/$windows.zip" -@)

# --- The Debian packages, laid out as dh would: stripped binaries, compressed manual page and
# changelog, the copyright in the machine-readable format. fernlow2-plugins gets the native tree's
# lib/ (every edition) and share/fernlow2; fernlow2-render its bin/ and manual page.
debian="$work/debian"
mkdir -p "$debian"
stage="$work/stage/native"
leftover=$(cd "$stage" && find . -type f ! -path './lib/*' ! -path './share/fernlow2/*' ! -path './bin/*' \
    ! -path './share/man/*')
[ -z "$leftover" ] || { echo "package: no package takes $leftover" >&2; exit 1; }

plugins="$debian/fernlow2-plugins"
mkdir -p "$plugins/usr/lib"
cp -R "$stage/lib/." "$plugins/usr/lib/"
if [ -d "$stage/share/fernlow2" ]; then
    mkdir -p "$plugins/usr/share"
    cp -R "$stage/share/fernlow2" "$plugins/usr/share/"
fi
render="$debian/fernlow2-render"
mkdir -p "$render/usr/bin" "$render/usr/share/man/man1"
install -m 0755 "$stage/bin/fernlow2-render" "$render/usr/bin/"
gzip -9n <"$stage/share/man/man1/fernlow2-render.1" >"$render/usr/share/man/man1/fernlow2-render.1.gz"

provides=""
for e in $(editions_of native); do provides+="${provides:+, }${edition_provides[$e]}"; done
fill "$here/package/control" native | sed "s/@PROVIDES@/$provides/" >"$debian/control"
{
    echo "fernlow2 ($version) unstable; urgency=medium"
    echo
    echo "  * Release $version (vendor version $vendor_version)."
    echo
    echo " -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} >"$debian/changelog"

debs=()
for pkg in fernlow2-plugins fernlow2-render; do
    root="$debian/$pkg"
    mkdir -p "$root/DEBIAN" "$root/usr/share/doc/$pkg"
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
    } >"$root/usr/share/doc/$pkg/copyright"
    gzip -9n <"$debian/changelog" >"$root/usr/share/doc/$pkg/changelog.gz"
    if [ -s "$here/package/$pkg.lintian-overrides" ]; then
        install -D -m 0644 "$here/package/$pkg.lintian-overrides" "$root/usr/share/lintian/overrides/$pkg"
    fi
    # Every ELF file stripped, as dh_strip does; programs keep their modes, all else is 0644.
    while IFS= read -r -d '' f; do
        if is_elf "$f"; then
            strip --strip-unneeded --remove-section=.comment --remove-section=.note "$f"
        fi
    done < <(find "$root/usr" -type f -print0)
    find "$root" -type d -exec chmod 0755 {} +
    find "$root" -type f ! -path "$root/usr/bin/*" -exec chmod 0644 {} +
    (
        cd "$work"
        elves=()
        while IFS= read -r -d '' f; do
            if is_elf "$f"; then elves+=("$f"); fi
        done < <(find "debian/$pkg/usr" -type f -print0)
        dpkg-shlibdeps -T"debian/$pkg.substvars" "${elves[@]}"
        dpkg-gencontrol -p"$pkg" -P"debian/$pkg" -T"debian/$pkg.substvars" -fdebian/files
        cd "debian/$pkg"
        find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums
        chmod 0644 DEBIAN/md5sums
    )
    stamp "$root"
    deb="${pkg}_${version}_amd64.deb"
    dpkg-deb --root-owner-group -Zxz --build "$root" "$out/$deb" >/dev/null
    debs+=("$deb")
done

# No error and no warning: one that cannot be avoided goes in package/<package>.lintian-overrides,
# with the reason.
echo "package: lintian:"
lint_status=0
lint=$(cd "$out" && lintian --display-info --fail-on error,warning "${debs[@]}" 2>&1) || lint_status=$?
grep -v '^running with root' <<<"$lint" || echo "  (nothing to report)"
[ $lint_status -eq 0 ] || { echo "package: lintian rejects the packages" >&2; exit 1; }

# The checksums, then everything into dist/ at once.
files=("${debs[@]}" "$linux.tar.gz" "$windows.zip")
(cd "$out" && sha256sum "${files[@]}" >SHA256SUMS)
mkdir -p "$dist"
for f in "${files[@]}" SHA256SUMS; do mv -f "$out/$f" "$dist/$f"; done
echo "package: written to $dist:"
(cd "$dist" && cat SHA256SUMS)
