#!/usr/bin/env bash
# Checks the cross-built Windows deliverables: the DLL's exports, imports, version resource
# and manifest, the program's resources, a VST3 host run of the plug-in under Wine, and
# the standalone program's window under Wine and Xvfb (screenshot kept in artefacts/).
# Usage: scripts/windows/test.sh [build dir]   (builds first; default build-windows)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-windows}"
build="$(mkdir -p "$build" && cd "$build" && pwd)"
"$root/scripts/windows/build.sh" "$build"

host=x86_64-w64-mingw32
release="$build/packaging/Tovel_artefacts/Release"
dll="$release/VST3/Tovel.vst3/Contents/x86_64-win/Tovel.vst3"
exe="$release/Standalone/Tovel.exe"
checker="$build/tests-windows/TovelVst3HostCheck.exe"
artefacts="$build/artefacts"
mkdir -p "$artefacts"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ---------------------------------------------------------------------------------------
# The files themselves.
python3 "$root/tests/windows/check_pe_files.py" \
    --dll "$dll" --exe "$exe" || fail "file checks of Tovel.vst3 and Tovel.exe"

# ---------------------------------------------------------------------------------------
# Wine, in a prefix of our own; no display for the plug-in host.
export WINEPREFIX="$build/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEARCH
winepath_of() { echo "Z:${1//\//\\}"; }

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    env -u DISPLAY wineboot --init > "$build/wineboot.log" 2>&1 || true
fi
wineserver -w || true

echo "VST3 host check under Wine:"
if ! env -u DISPLAY timeout 120 wine "$checker" "$(winepath_of "$dll")" 2>"$build/vst3-host-check.stderr" |
        tr -d '\r' | tee "$build/vst3-host-check.log"; then
    fail "the VST3 host check under Wine (see $build/vst3-host-check.log)"
fi
grep -q '^Tovel.vst3: all checks passed$' "$build/vst3-host-check.log" ||
    fail "the VST3 host check did not report success"
wineserver -k 2>/dev/null || true
wineserver -w || true

# ---------------------------------------------------------------------------------------
# The standalone program on a virtual display of our own.
xvfb_pid=""
app_pid=""
cleanup()
{
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

display_file="$build/xvfb.display"
rm -f "$display_file"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3> "$display_file" 2> "$build/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { fail "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$display_file")"

# A fresh settings folder each time, so the program starts as on a new machine.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Tovel
screenshot="$artefacts/standalone-wine.png"
rm -f "$screenshot"
wine "$exe" > "$build/standalone-wine.log" 2>&1 &
app_pid=$!

# The framework may replace its first native window while it sets the window up, so
# the window counts once the same one has been there for two seconds.
find_window() { xwininfo -root -tree 2>/dev/null | awk '/"Tovel": \(/ { print $1; exit }'; }
window=""
seen=""
for _ in $(seq 120); do
    current="$(find_window)"
    if [ -n "$current" ] && [ "$current" = "$seen" ]; then
        window="$current"
        break
    fi
    seen="$current"
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 2
done

if [ -z "$window" ]; then
    fail "the standalone program showed no window titled \"Tovel\""
else
    sleep 2 # let the editor paint
    xwininfo -id "$window" > "$build/standalone-window.txt"
    width="$(awk '/Width:/ { print $2 }' "$build/standalone-window.txt")"
    height="$(awk '/Height:/ { print $2 }' "$build/standalone-window.txt")"
    [ "${width:-0}" -ge 200 ] && [ "${height:-0}" -ge 150 ] ||
        fail "the standalone window is only ${width}x${height}"
    import -window root "$screenshot"
    # A window that painted nothing leaves the screen one flat colour.
    colours="$(convert "$screenshot" -format '%k' info:)"
    [ "${colours:-0}" -gt 16 ] || fail "the screenshot shows only $colours colours"
    echo "Standalone window ${width}x${height} shown; screenshot: $screenshot"
fi

kill -0 "$app_pid" 2>/dev/null || fail "the standalone program exited on its own"
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""

if [ "$failures" -ne 0 ]; then
    echo "Windows checks: $failures failed"
    exit 1
fi
echo "Windows checks passed"
