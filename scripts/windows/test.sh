#!/usr/bin/env bash
# Checks the cross-built Windows deliverables: the DLL's exports, imports, version resource
# and manifest, the program's resources, a VST3 host run of the plug-in under Wine, and
# under Wine and Xvfb the plug-in's editor in that host's window and the standalone
# program's window, each used and seen to repaint (screenshots kept in artefacts/).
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

source "$root/scripts/lib/virtual-display.sh"
source "$root/scripts/lib/wine.sh"
source "$root/scripts/windows/editor-repaints.sh"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ---------------------------------------------------------------------------------------
# The files themselves.
python3 "$root/tests/windows/check_pe_files.py" \
    --dll "$dll" --exe "$exe" || fail "file checks of Tovel.vst3 and Tovel.exe"

# ---------------------------------------------------------------------------------------
# Wine, in a prefix of our own; no display for the plug-in host.
use_wine_prefix "$build/wine" "$build"

echo "VST3 host check under Wine:"
run_vst3_host_check "$checker" "$(winepath_of "$dll")" "$build/vst3-host-check.log" ||
    fail "the VST3 host check under Wine (see $build/vst3-host-check.log)"

# ---------------------------------------------------------------------------------------
# The windows, on a virtual display of our own: the plug-in's editor in the host's window,
# then the standalone program's.
cleanup()
{
    stop_program
    WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true
    stop_virtual_display
}
trap cleanup EXIT
start_virtual_display "$build" || { fail "Xvfb did not start"; exit 1; }

# Each window is used after its first frame: a window that paints once and never again
# looks right in a single screenshot.
check_repaints()
{
    if check_editor_repaints "$program_window" "$artefacts/$1"; then
        echo "$2: $repaint_report"
    else
        fail "$2 does not repaint: $repaint_report (screenshots $artefacts/$1-*.png)"
    fi
}

if program_title="Tovel VST3 editor" start_program_window "$artefacts/vst3-editor-wine.png" \
    "$build/vst3-editor-wine.log" wine "$checker" --editor "$(winepath_of "$dll")"; then
    echo "VST3 editor: $program_report"
    check_repaints vst3-editor "VST3 editor"
else
    fail "VST3 editor: $program_report"
fi
stop_program

# A fresh settings folder each time, so the program starts as on a new machine.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Tovel
if start_program_window "$artefacts/standalone-wine.png" "$build/standalone-wine.log" wine "$exe"; then
    echo "Standalone program: $program_report"
    check_repaints standalone "Standalone program"
else
    fail "standalone program: $program_report"
fi

kill -0 "$program_pid" 2>/dev/null || fail "the standalone program exited on its own"
stop_program

if [ "$failures" -ne 0 ]; then
    echo "Windows checks: $failures failed"
    exit 1
fi
echo "Windows checks passed"
