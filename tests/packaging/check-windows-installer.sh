#!/usr/bin/env bash
# Runs dist/Tovel-VERSION-win64-setup.exe under Wine the way an administrator would:
# a silent install, then the files, the factory presets, the Start-menu shortcut and the
# Add/Remove Programs entry are checked, the Windows VST3 host check loads the installed bundle from
# Common Files\VST3, the program starts from its installed path (screenshot kept), and
# a silent uninstall must leave no file and no registry key behind.
# Usage: tests/packaging/check-windows-installer.sh DIST_DIR WINDOWS_BUILD_DIR PRESET_DIR
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
dist="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
factory="$(cd "$3" && pwd)"
version="$(head -n 1 "$root/VERSION")"
installer="$dist/Tovel-$version-win64-setup.exe"
release="$build/packaging/Tovel_artefacts/Release"
work="$build/installer-check"
source "$root/scripts/lib/virtual-display.sh"
source "$root/scripts/lib/wine.sh"
source "$root/scripts/windows/editor-repaints.sh"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
use_wine_prefix "$build/wine" "$build"

drive="$WINEPREFIX/drive_c"
vst3="$drive/Program Files/Common Files/VST3/Tovel.vst3"
program_dir="$drive/Program Files/Quenmoor/Tovel"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Tovel.lnk"
presets="$drive/ProgramData/VST3 Presets"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tovel'

registry_value() { { wine reg query "$key" /v "$1" /reg:64 2> /dev/null || true; } | tr -d '\r' | awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }
installed_files() { find "$vst3" "$program_dir" "$shortcut" "$drive/Program Files/Quenmoor" "$presets" 2> /dev/null || true; }

# A run that was cut off may have left an installation behind; start from none.
rm -rf "$vst3" "$drive/Program Files/Quenmoor" "$shortcut" "$presets"
wine reg delete "$key" /f /reg:64 > /dev/null 2>&1 || true
wineserver -w || true

# ---------------------------------------------------------------------------------------
# Silent install; wineserver -w waits for the installer and everything it started.
env -u DISPLAY timeout 120 wine "$installer" /S > "$work/install.log" 2>&1 || fail "the silent install failed"
wineserver -w || true

cmp -s "$program_dir/Tovel.exe" "$release/Standalone/Tovel.exe" || fail "Tovel.exe is not installed in Program Files\\Quenmoor\\Tovel"
cmp -s "$vst3/Contents/x86_64-win/Tovel.vst3" "$release/VST3/Tovel.vst3/Contents/x86_64-win/Tovel.vst3" ||
    fail "Tovel.vst3 is not installed in Common Files\\VST3"
# The seven factory presets, as the Linux build made them, where hosts look for all users.
installed_presets="$(find "$presets/Quenmoor/Tovel" -name '*.vstpreset' 2> /dev/null | wc -l)"
[ "$installed_presets" -eq 7 ] || fail "$installed_presets factory presets in ProgramData\VST3 Presets\Quenmoor\Tovel, not 7"
for preset in "$factory"/*.vstpreset; do
    cmp -s "$preset" "$presets/Quenmoor/Tovel/$(basename "$preset")" || fail "the preset $(basename "$preset") is not installed as built"
done
for file in "$program_dir/Uninstall.exe" "$program_dir/License.txt" "$shortcut"; do
    [ -f "$file" ] || fail "the install lacks ${file#"$drive/"}"
done
link_texts="$( { strings -a "$shortcut"; strings -a -e l "$shortcut"; } 2> /dev/null || true)"
grep -qxF 'C:\Program Files\Quenmoor\Tovel\Tovel.exe' <<< "$link_texts" ||
    fail "the Start-menu shortcut does not lead to the installed Tovel.exe"

expected_values=(
    "DisplayName=Tovel"
    "DisplayVersion=$version"
    "Publisher=Quenmoor"
    'InstallLocation=C:\Program Files\Quenmoor\Tovel'
    'UninstallString="C:\Program Files\Quenmoor\Tovel\Uninstall.exe"'
)
for pair in "${expected_values[@]}"; do
    value="$(registry_value "${pair%%=*}")"
    [ "$value" = "${pair#*=}" ] || fail "Add/Remove Programs: ${pair%%=*} is '$value', expected '${pair#*=}'"
done

# EstimatedSize is in KiB: at least what the two deliverables take.
size="$(registry_value EstimatedSize)"
deliverables_kib=$(( $(du -sk --apparent-size "$vst3" "$program_dir/Tovel.exe" | awk '{ s += $1 } END { print s }') ))
[ -n "$size" ] && [ $((size)) -ge $((deliverables_kib * 9 / 10)) ] ||
    fail "Add/Remove Programs: EstimatedSize is '$size', the files take $deliverables_kib KiB"

# ---------------------------------------------------------------------------------------
# The installed bundle in a host, and the program from its installed path.
run_vst3_host_check "$build/tests-windows/TovelVst3HostCheck.exe" \
        'C:\Program Files\Common Files\VST3\Tovel.vst3\Contents\x86_64-win\Tovel.vst3' "$work/vst3-host-check.log" > /dev/null ||
    fail "the VST3 host check fails on the installed bundle (see $work/vst3-host-check.log)"

cleanup()
{
    stop_program
    wineserver -k 2> /dev/null || true
    stop_virtual_display
}
trap cleanup EXIT

if start_virtual_display "$work"; then
    rm -rf "$drive"/users/*/AppData/Roaming/Tovel
    mkdir -p "$build/artefacts"

    if start_program_window "$build/artefacts/installed-wine.png" "$work/program.log" \
            wine 'C:\Program Files\Quenmoor\Tovel\Tovel.exe'; then
        echo "Installed program under Wine: $program_report"
        if check_editor_repaints "$program_window" "$build/artefacts/installed-wine"; then
            echo "Installed program under Wine: $repaint_report"
        else
            fail "the installed program does not repaint: $repaint_report"
        fi
    else
        fail "installed program: $program_report"
    fi

    cleanup
else
    fail "Xvfb did not start"
fi
wineserver -w || true

# ---------------------------------------------------------------------------------------
# Silent uninstall: the uninstaller copies itself away and runs from there, so wineserver
# -w waits for the copy too.
env -u DISPLAY timeout 120 wine 'C:\Program Files\Quenmoor\Tovel\Uninstall.exe' /S > "$work/uninstall.log" 2>&1 ||
    fail "the silent uninstall failed"
wineserver -w || true

left="$(installed_files)"
[ -z "$left" ] || fail "the uninstall left behind: $left"
wine reg query "$key" /reg:64 > /dev/null 2>&1 && fail "the uninstall left the key $key"

if [ "$failures" -ne 0 ]; then
    echo "Windows installer checks: $failures failed"
    exit 1
fi
echo "Windows installer checks passed (install, registry, host check, program, uninstall)"
