#!/usr/bin/env bash
# Packs the Release build into dist/tovel_VERSION_amd64.deb with dpkg-deb. Nothing is
# compiled here: the plug-ins, the program, tovel-render and the rendered icons come from
# the build folder as `make build` left them.
# Usage: scripts/package/deb.sh [build dir] [dist dir]   (defaults build, dist)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
dist="${2:-$root/dist}"
version="$(head -n 1 "$root/VERSION")"
linux="$root/packaging/linux"
release="$build/packaging/Tovel_artefacts/Release"
work="$build/deb"
stage="$work/tovel"

# File dates and the changelog's date come from the last commit, so that packing the same
# build again gives the same file.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}"

rm -rf "$work"
mkdir -p "$stage/DEBIAN" "$dist"
umask 022

# The deliverables, where hosts, the shell and the desktop look for them.
install -d "$stage/usr/lib/vst3" "$stage/usr/lib/lv2" "$stage/usr/bin"
cp -R "$release/VST3/Tovel.vst3" "$stage/usr/lib/vst3/"
cp -R "$release/LV2/Tovel.lv2" "$stage/usr/lib/lv2/"
install -m 755 "$release/Standalone/Tovel" "$stage/usr/bin/tovel"
install -m 755 "$build/tools/tovel-render/tovel-render" "$stage/usr/bin/tovel-render"

# The factory presets, where Linux VST3 hosts look for a vendor's presets for all users.
presets="$build/presets/Quenmoor/Tovel"
[ -f "$presets/Default.vstpreset" ] || { echo "deb: no factory presets in $presets (make build makes them)" >&2; exit 1; }
install -d "$stage/usr/share/vst3/presets/Quenmoor/Tovel"
install -m 644 "$presets"/*.vstpreset "$stage/usr/share/vst3/presets/Quenmoor/Tovel/"

# Shipped without debug information; plug-in modules are libraries, not programs.
while IFS= read -r -d '' file; do
    if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then
        strip --strip-unneeded --remove-section=.comment --remove-section=.note "$file"
        case "$file" in *.so) chmod 644 "$file" ;; esac
    fi
done < <(find "$stage/usr" -type f -print0)

# Desktop entry and the icon in the hicolor theme.
install -D -m 644 "$linux/tovel.desktop" "$stage/usr/share/applications/tovel.desktop"
for png in "$build"/icon/tovel-*.png; do
    size="${png##*/tovel-}"
    size="${size%.png}"
    install -D -m 644 "$png" "$stage/usr/share/icons/hicolor/${size}x${size}/apps/tovel.png"
done
install -D -m 644 "$root/resources/icon/tovel.svg" "$stage/usr/share/icons/hicolor/scalable/apps/tovel.svg"

# Manual pages, with the version filled in.
install -d "$stage/usr/share/man/man1"
for page in tovel tovel-render; do
    sed "s/@VERSION@/$version/g" "$linux/$page.1" | gzip -9n > "$stage/usr/share/man/man1/$page.1.gz"
done

# Copyright in Debian's machine-readable format, with the fonts' licence text from
# resources/, and a changelog for the version (a native package keeps changelog.gz).
doc="$stage/usr/share/doc/tovel"
install -d "$doc"
{
    cat "$linux/copyright.in"
    sed -n '/^-----/,$p' "$root/resources/Inter-OFL.txt" | sed -e 's/[[:space:]]*$//' -e 's/^$/./' -e 's/^/ /'
} > "$doc/copyright"
{
    echo "tovel ($version) stable; urgency=medium"
    echo
    echo "  * Tovel $version."
    echo
    echo " -- Quenmoor <packages@quenmoor.com>  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n > "$doc/changelog.gz"
install -D -m 644 "$linux/lintian-overrides" "$stage/usr/share/lintian/overrides/tovel"

# Depends from the libraries the binaries link, by dpkg-shlibdeps (which reads a source
# package's debian/control, so a minimal one is made).
mkdir -p "$work/source/debian"
printf 'Source: tovel\n\nPackage: tovel\nArchitecture: amd64\n' > "$work/source/debian/control"
elves=()
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] && elves+=("$file")
done < <(find "$stage/usr" -type f -print0)
depends="$(cd "$work/source" && dpkg-shlibdeps -O "${elves[@]}" 2> "$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { cat "$work/shlibdeps.log" >&2; echo "deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

installed_size="$(du -sk --apparent-size "$stage/usr" | cut -f 1)"
sed -e '/^#/d' -e "s/@VERSION@/$version/" -e "s/@DEPENDS@/$depends/" -e "s/@INSTALLED_SIZE@/$installed_size/" \
    "$linux/control.in" > "$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
find "$stage" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +

deb="$dist/tovel_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" > /dev/null
echo "$deb"
