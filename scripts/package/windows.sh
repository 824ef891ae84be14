#!/usr/bin/env bash
# Packs the Windows cross-build into dist/: the installer Tovel-VERSION-win64-setup.exe
# (Debian's NSIS, packaging/windows/Tovel.nsi) and Tovel-VERSION-win64.zip for a manual
# install. Nothing is compiled here: Tovel.vst3, Tovel.exe and the icon come from the
# build folder as `make windows` left them, the factory presets (the same files on every
# platform) from the Linux build.
# Usage: scripts/package/windows.sh [Windows build dir] [dist dir] [preset dir]
#        (defaults build-windows, dist, build/presets/Quenmoor/Tovel)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build-windows}" && pwd)"
dist="${2:-$root/dist}"
presets="${3:-$root/build/presets/Quenmoor/Tovel}"
[ -f "$presets/Default.vstpreset" ] || { echo "windows.sh: no factory presets in $presets (make build makes them)" >&2; exit 1; }
presets="$(cd "$presets" && pwd)"
version="$(head -n 1 "$root/VERSION")"
release="$build/packaging/Tovel_artefacts/Release"
stage="$build/package"
# File dates come from the last commit, so that packing the same build again gives the
# same files.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}"

rm -rf "$stage"
mkdir -p "$stage/files" "$dist"
dist="$(cd "$dist" && pwd)"

# The licence: Tovel's notice, the GPL-3 from Debian's common licences and the fonts' OFL,
# with Windows line ends.
{
    sed "s/@VERSION@/$version/" "$root/packaging/Licence.txt"
    printf '\n\n'
    cat /usr/share/common-licenses/GPL-3
    printf '\n\n'
    cat "$root/resources/Inter-OFL.txt"
} | sed 's/$/\r/' > "$stage/files/License.txt"

cp -R "$release/VST3/Tovel.vst3" "$release/Standalone/Tovel.exe" "$stage/files/"
find "$stage/files" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +

installer="$dist/Tovel-$version-win64-setup.exe"
makensis -V2 -WX -INPUTCHARSET UTF8 \
    "-DVERSION=$version" "-DOUTFILE=$installer" \
    "-DVST3_BUNDLE=$stage/files/Tovel.vst3" "-DPROGRAM=$stage/files/Tovel.exe" \
    "-DLICENSE=$stage/files/License.txt" "-DICON=$build/icon/tovel.ico" "-DPRESETS=$presets" \
    "$root/packaging/windows/Tovel.nsi"
echo "$installer"

zip="$dist/Tovel-$version-win64.zip"
rm -f "$zip"
(cd "$stage/files" && zip -q -X -r "$zip" Tovel.vst3 Tovel.exe License.txt)
echo "$zip"
