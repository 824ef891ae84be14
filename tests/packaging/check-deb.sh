#!/usr/bin/env bash
# Checks dist/tovel_VERSION_amd64.deb with Debian's own tools, then installs it for real
# with dpkg into a throw-away root (never the machine's /usr), uses what it installed and
# removes it again.
# Usage: tests/packaging/check-deb.sh DIST_DIR BUILD_DIR
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
dist="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
version="$(head -n 1 "$root/VERSION")"
deb="$dist/tovel_${version}_amd64.deb"
work="$build/deb-check"
source "$root/scripts/lib/virtual-display.sh"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"

# ---------------------------------------------------------------------------------------
# Lintian: no error and no warning; the tags kept are explained in packaging/linux/lintian-overrides.
if lintian --fail-on error,warning --info "$deb" > "$work/lintian.log" 2>&1; then
    echo "lintian: clean"
else
    cat "$work/lintian.log"
    fail "lintian reports errors or warnings"
fi

# ---------------------------------------------------------------------------------------
# The files, the package's metadata, the desktop entry and the manual pages.
dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' > "$work/contents.txt"
icons=()
for size in 16 22 24 32 48 64 128 256 512; do icons+=("/usr/share/icons/hicolor/${size}x${size}/apps/tovel.png"); done
expected=(
    /usr/bin/tovel /usr/bin/tovel-render
    /usr/lib/vst3/Tovel.vst3/Contents/x86_64-linux/Tovel.so
    /usr/lib/lv2/Tovel.lv2/manifest.ttl /usr/lib/lv2/Tovel.lv2/dsp.ttl
    /usr/share/applications/tovel.desktop
    "${icons[@]}" /usr/share/icons/hicolor/scalable/apps/tovel.svg
    /usr/share/man/man1/tovel.1.gz /usr/share/man/man1/tovel-render.1.gz
    /usr/share/doc/tovel/copyright /usr/share/doc/tovel/changelog.gz
)
for path in "${expected[@]}"; do
    grep -qxF "$path" "$work/contents.txt" || fail "the package lacks $path"
done

for field in Package:tovel Architecture:amd64 Version:"$version"; do
    value="$(dpkg-deb --field "$deb" "${field%%:*}")"
    [ "$value" = "${field#*:}" ] || fail "${field%%:*} is '$value', expected '${field#*:}'"
done

# The dependencies are dpkg-shlibdeps's: each library the binaries link appears.
depends="$(dpkg-deb --field "$deb" Depends)"
for library in libc6 libstdc++6 libasound2 libfreetype6; do
    [[ "$depends" == *"$library ("* ]] || fail "Depends lacks $library with a version: $depends"
done

dpkg-deb --extract "$deb" "$work/contents"

# Every factory preset the build wrote (their names hold spaces), byte for byte where Linux
# VST3 hosts look for a vendor's presets.
preset_count=0
for preset in "$build"/presets/Quenmoor/Tovel/*.vstpreset; do
    [ -f "$preset" ] || break
    preset_count=$((preset_count + 1))
    shipped="$work/contents/usr/share/vst3/presets/Quenmoor/Tovel/${preset##*/}"
    cmp -s "$preset" "$shipped" || fail "the package lacks the factory preset ${preset##*/}, or holds another"
done
[ "$preset_count" -eq 7 ] || fail "the build holds $preset_count factory presets, expected the seven"
desktop-file-validate "$work/contents/usr/share/applications/tovel.desktop" ||
    fail "desktop-file-validate rejects the desktop entry"
grep -qx 'Categories=AudioVideo;Audio;' "$work/contents/usr/share/applications/tovel.desktop" ||
    fail "the desktop entry's categories are not AudioVideo;Audio;"

for page in tovel tovel-render; do
    file="$work/contents/usr/share/man/man1/$page.1.gz"
    if ! MANWIDTH=80 man --warnings -l "$file" > "$work/$page.txt" 2> "$work/$page.warnings" ||
            [ -s "$work/$page.warnings" ]; then
        cat "$work/$page.warnings"
        fail "man -l does not render $page(1) cleanly"
    fi
    grep -q "^NAME" "$work/$page.txt" && grep -q "Tovel $version" "$work/$page.txt" ||
        fail "$page(1) lacks its NAME section or the version $version"
done
grep -q -- "--preset" "$work/tovel-render.txt" || fail "tovel-render(1) does not describe --preset"

grep -q '^License: OFL-1.1$' "$work/contents/usr/share/doc/tovel/copyright" &&
    grep -q 'SIL OPEN FONT LICENSE' "$work/contents/usr/share/doc/tovel/copyright" ||
    fail "the copyright file does not carry the fonts' OFL licence"

# ---------------------------------------------------------------------------------------
# Installed for real into a throw-away root whose dpkg database knows only the packages
# the Depends name, taken from this machine, so that dpkg checks them.
target="$work/root"
admin="$target/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/available"
mapfile -t needed < <(tr ',' '\n' <<< "$depends" | awk '{ print $1 }')
dpkg-query --status "${needed[@]}" > "$admin/status"
for package in $(dpkg-query --showformat='${binary:Package}\n' --show "${needed[@]}"); do
    : > "$admin/info/$package.list"
done

if ! dpkg --root="$target" --install "$deb" > "$work/dpkg-install.log" 2>&1; then
    cat "$work/dpkg-install.log"
    fail "dpkg could not install the package"
fi
[ "$(dpkg-query --admindir="$admin" --showformat='${Status}' --show tovel)" = "install ok installed" ] ||
    fail "dpkg does not list tovel as installed"

for path in "${expected[@]}"; do
    [ -e "$target$path" ] || fail "$path is not installed"
done

# Hosts find the plug-ins where the package put them.
if LV2_PATH="$target/usr/lib/lv2" lv2ls > "$work/lv2ls.txt" 2>&1; then
    grep -qxF "https://quenmoor.com/plugins/tovel" "$work/lv2ls.txt" || fail "lv2ls does not list the installed plug-in"
else
    fail "lv2ls failed"
fi

if TOVEL_VST3_BUNDLE="$target/usr/lib/vst3/Tovel.vst3" "$build/tests/host/TovelHostTests" \
        --gtest_filter='Vst3Hosting.*' --gtest_brief=1 > "$work/vst3-hosting.log" 2>&1; then
    echo "VST3 hosting tests: passed on the installed bundle"
else
    cat "$work/vst3-hosting.log"
    fail "the VST3 hosting tests fail on the installed bundle"
fi

reported="$("$target/usr/bin/tovel-render" --version 2>&1)" || fail "tovel-render --version failed"
[ "$reported" = "tovel-render $version" ] || fail "tovel-render --version says '$reported'"

# The program from its installed path: its window, titled "Tovel", carries the icon.
trap 'stop_program; stop_virtual_display' EXIT

if start_virtual_display "$work"; then
    mkdir -p "$work/home"

    if start_program_window "$work/installed-program.png" "$work/tovel.log" env HOME="$work/home" "$target/usr/bin/tovel"; then
        echo "Installed program: $program_report"
        # _NET_WM_ICON holds width, height, then ARGB pixels: the 128-pixel rendering,
        # with the handle's gold (0xfff5c518) in it.
        icon="$(xprop -id "$program_window" -notype 32c _NET_WM_ICON 2> /dev/null | sed 's/^[^=]*= *//')"
        [[ "$icon" == "128, 128, "* ]] || fail "the window carries no 128-pixel icon: ${icon:0:40}"
        grep -q "\b$((0xfff5c518))\b" <<< "$icon" || fail "the window's icon lacks the handle's gold"
    else
        fail "installed program: $program_report"
    fi

    stop_program
    stop_virtual_display
else
    fail "Xvfb did not start"
fi

# ---------------------------------------------------------------------------------------
# Purged, the package leaves no file and no folder behind.
if ! dpkg --root="$target" --purge tovel > "$work/dpkg-purge.log" 2>&1; then
    cat "$work/dpkg-purge.log"
    fail "dpkg could not remove the package"
fi
left="$(cd "$target" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg*')"
[ -z "$left" ] || fail "removal left behind: $left"

if [ "$failures" -ne 0 ]; then
    echo "Debian package checks: $failures failed"
    exit 1
fi
echo "Debian package checks passed"
