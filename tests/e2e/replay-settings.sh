#!/usr/bin/env bash
# The standalone program started with each kept damaged settings file in place (the fuzz
# findings in tests/fuzz/regressions/statefile/*.settings, a file the XML parser would loop
# on, and one of 40 MB with a million children): each start sets the file aside whole as
# Tovel.settings.unreadable before anything is written, says so on stderr and in the
# window's title bar, shows the window, and quits within 5 s of SIGTERM, after which the
# file set aside is still whole. A virtual X display and an empty HOME of its own; no
# audio device is needed. Everything started here is stopped by its own PID.
#
# Usage: replay-settings.sh PROGRAM FINDINGS_DIR ARTEFACT_DIR
set -euo pipefail

program=$1
findings=$2
artefacts=$3

for tool in Xvfb xwininfo import convert; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh test)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tovel-replay.XXXXXX")
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/lib/processes.sh"
source "$root/scripts/lib/virtual-display.sh"

fail() {
    echo "FAIL: $*"
    exit 1
}

cleanup() {
    local status=$?
    set +e
    stop_started_processes
    [ "$status" -ne 0 ] && mkdir -p "$artefacts/replay-logs" && cp "$work"/*.log "$artefacts/replay-logs/" 2>/dev/null
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

mkdir -p "$artefacts" "$work/home/.config" "$work/inputs"
export HOME="$work/home"
export JACK_NO_START_SERVER=1
settings="$HOME/.config/Tovel.settings"

start_virtual_display "$work" 1600x1000 || fail "Xvfb did not start"
started+=("$virtual_display_pid")

cp "$findings"/*.settings "$work/inputs/"
printf '%s' '<?xml version="1.0"?><PROPERTIES><VALUE name="windowX" val="5"/>text<?pi ?>more</PROPERTIES>' >"$work/inputs/instruction-in-text.settings"
{
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>'
    for _ in $(seq 1000); do printf '<VALUE name="x" val="1"/>%.0s' $(seq 1000); done
    printf '</PROPERTIES>\n'
} >"$work/inputs/million-children.settings"

for input in "$work"/inputs/*.settings; do
    name=$(basename "$input" .settings)
    rm -f "$settings" "$settings.unreadable"
    cp "$input" "$settings"
    log="$work/$name.log"

    "$program" >"$log" 2>&1 &
    pid=$!
    started+=("$pid")
    window=$(wait_for_window Tovel "$pid")
    [ -n "$window" ] || fail "$name: the program showed no window (exit: $(is_running "$pid" && echo running || echo ended))"

    cmp -s "$input" "$settings.unreadable" || fail "$name: the settings file was not kept whole as Tovel.settings.unreadable"
    grep -q "cannot be read; it is kept as $settings.unreadable" "$log" || fail "$name: the program did not say on stderr that it set the file aside"

    # The notice: a yellow line in the title bar, right of the Options button.
    import -window "$window" "$work/$name.png" || fail "$name: cannot take a screenshot"
    notice=$(convert "$work/$name.png" -crop 120x10+90+8 -format '%[fx:mean.r - mean.b]' info:)
    awk -v d="$notice" 'BEGIN { exit !(d > 0.3) }' || { cp "$work/$name.png" "$artefacts/"; fail "$name: no notice in the title bar (red minus blue $notice)"; }

    kill -TERM "$pid"
    for _ in $(seq 50); do is_running "$pid" || break; sleep 0.1; done
    is_running "$pid" && fail "$name: still running 5 s after SIGTERM"
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "$name: exited with status $status after SIGTERM"
    cmp -s "$input" "$settings.unreadable" || fail "$name: the file set aside changed before the program quit"
    echo "$name: set aside whole, notice shown, quit on SIGTERM"
done

# SIGTERM while the program is still starting with the largest file in place.
cp "$work/inputs/million-children.settings" "$settings"
"$program" >"$work/early-term.log" 2>&1 &
pid=$!
started+=("$pid")
sleep 0.3
kill -TERM "$pid"
for _ in $(seq 50); do is_running "$pid" || break; sleep 0.1; done
is_running "$pid" && fail "still running 5 s after a SIGTERM during its start"
echo "SIGTERM during the start: quit within 5 s"
