# Shell helpers for the checks that run the Windows build under Wine: sourced by
# scripts/windows/test.sh and tests/packaging/check-windows-installer.sh.

# Uses (and on first use creates) the Wine prefix PREFIX, quietly.
# Usage: use_wine_prefix PREFIX LOG_DIR
use_wine_prefix()
{
    export WINEPREFIX="$1"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    unset WINEARCH

    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        env -u DISPLAY wineboot --init > "$2/wineboot.log" 2>&1 || true
    fi
    wineserver -w || true
}

# The Windows path of a Linux path, through Wine's Z: drive.
winepath_of() { echo "Z:${1//\//\\}"; }

# Loads the module at the Windows path MODULE in the console VST3 host CHECKER, with no
# display, and fails unless the host reports that every check passed; its output is kept
# in LOG.
# Usage: run_vst3_host_check CHECKER MODULE LOG
run_vst3_host_check()
{
    local status=0
    env -u DISPLAY timeout 120 wine "$1" "$2" 2> "$3.stderr" | tr -d '\r' | tee "$3" || status=1
    wineserver -k 2> /dev/null || true
    wineserver -w || true
    [ "$status" -eq 0 ] && grep -q '^Tovel.vst3: all checks passed$' "$3"
}
