#!/usr/bin/env bash
# End-to-end test of the standalone program, the way a new user meets it: a JACK server
# on its dummy driver, a virtual X display and an empty HOME whose settings file selects
# JACK with the input unmuted and holds a saved state. The program is started twice; each
# time the helper plays a test phrase through it and checks what comes back, and the
# window is closed the way a desktop closes it. Then a setting is changed through the window
# (mouse events sent to the X server) before each of SIGTERM, SIGINT, SIGHUP and, 3 s
# after the change, SIGKILL, and each next start must show it; the last start is muted
# and its screenshot shows the notice bar above the whole editor; tovel-render reads the
# settings file left behind; a damaged settings file is set aside. Everything started
# here is stopped by its own PID, also when a step fails.
#
# Usage: run-standalone.sh PROGRAM HELPER ARTEFACT_DIR [TOVEL_RENDER]
set -euo pipefail

program=$1
helper=$2
artefacts=$3
render=${4:-}
began=$(date +%s)

for tool in jackd jack_lsp Xvfb import convert xdotool; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh test)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tovel-e2e.XXXXXX")
export JACK_DEFAULT_SERVER="tovel-e2e-$$"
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
    remove_jack_leftovers
    if [ "$status" -ne 0 ]; then
        mkdir -p "$artefacts/standalone-logs"
        cp -r "$work"/*.log "$work/home/.config" "$artefacts/standalone-logs/" 2>/dev/null
        echo "logs kept in $artefacts/standalone-logs"
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

mkdir -p "$artefacts" "$work/home/.config"
rm -rf "$artefacts/standalone-logs"
export HOME="$work/home"
export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1
settings="$HOME/.config/Tovel.settings"
report="$artefacts/standalone-report.txt"
: >"$report"

# A display of our own.
start_virtual_display "$work" 1600x1000 || fail "Xvfb did not start"
started+=("$virtual_display_pid")
"$helper" prepare-display || fail "cannot prepare the display"

start_dummy_jack "$work/jackd.log" || fail "the JACK server did not start"

"$helper" write-settings "$settings" || fail "cannot write the settings file"

# Starts the program and waits for its window; sets program_pid and the window's
# id, position, size and title.
start_program() {
    "$program" >"$work/tovel-$1.log" 2>&1 &
    program_pid=$!
    started+=("$program_pid")
    local found
    found=$("$helper" find-window "$program_pid" 15) || fail "the program showed no window ($1 start)"
    read -r window_id window_x window_y window_width window_height window_title <<<"$found"
    echo "$1 start: window $window_id at $window_x,$window_y size ${window_width}x$window_height, title '$window_title'" | tee -a "$report"
    [ "$window_title" = Tovel ] || fail "the window is titled '$window_title', not 'Tovel'"
}

# Closes a window as a desktop does and waits for its program to save and exit.
close_window_of() {
    local pid=$1 window=$2
    "$helper" close-window "$window" || fail "cannot ask the window to close"
    for _ in $(seq 100); do is_running "$pid" || break; sleep 0.1; done
    is_running "$pid" && fail "the program did not quit after its window was closed"
    local status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "the program exited with status $status"
}

close_program() {
    close_window_of "$program_pid" "$window_id"
}

# First start: device, input and state come from the settings file written above.
start_program first
# The framework centres the window before it turns on the resizable border, so the
# centre is off by those few pixels.
expected_x=$(((1600 - window_width) / 2))
expected_y=$(((1000 - window_height) / 2))
[ $((window_x - expected_x)) -le 8 ] && [ $((expected_x - window_x)) -le 8 ] \
    && [ $((window_y - expected_y)) -le 8 ] && [ $((expected_y - window_y)) -le 8 ] \
    || fail "without a saved position the window is at $window_x,$window_y, not centred at $expected_x,$expected_y"
"$helper" play-and-check "$report" || fail "the first run did not ride the phrase as expected"

import -window "$window_id" "$artefacts/standalone.png" || fail "cannot take a screenshot"
spread=$(convert "$artefacts/standalone.png" -format '%[fx:standard_deviation]' info:)
awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' || fail "the screenshot is blank (spread $spread)"
echo "screenshot: $artefacts/standalone.png" | tee -a "$report"

close_program
saved=$("$helper" check-settings "$settings") || fail "the settings after the first run are wrong"
[ "$saved" = "windowX=$window_x windowY=$window_y" ] || fail "the settings hold '$saved', the window was at $window_x,$window_y"

# Second start: the state saved at the quit is restored; so is a window position
# (set here to somewhere new, so that a centred window cannot pass for a restored one).
"$helper" move-window "$settings" 37 23 || fail "cannot set the window position"
start_program second
[ "$window_x" -eq 37 ] && [ "$window_y" -eq 23 ] || fail "the window opened at $window_x,$window_y, not at the saved 37,23"

# More than one copy may run at a time: a second one gets a window and a JACK client of
# its own (JACK numbers the clashing name) and quits cleanly while the first runs on.
"$program" >"$work/tovel-another.log" 2>&1 &
another_pid=$!
started+=("$another_pid")
another=$("$helper" find-window "$another_pid" 15) || fail "a second copy of the program showed no window"
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -Eq '^Tovel-[0-9]+:out_1$' && break; sleep 0.1; done
jack_lsp 2>/dev/null | grep -Eq '^Tovel-[0-9]+:out_1$' || fail "the second copy has no JACK ports of its own"
echo "second copy: window ${another%% *}, JACK client $(jack_lsp | grep -Eo '^Tovel-[0-9]+' | head -n 1)" | tee -a "$report"
close_window_of "$another_pid" "${another%% *}"
is_running "$program_pid" || fail "the first copy quit together with the second"
"$helper" play-and-check "$report" || fail "the second run did not ride the phrase as expected"
close_program
"$helper" check-settings "$settings" >/dev/null || fail "the settings after the second run are wrong"

# The settings survive every way the program can end: a change made through the window
# is in the settings file within seconds, before any quit, and the next start shows it.
# Places in the editor's own coordinates (it opens at its design size of 1120 x 680, its
# bottom-left corner 4 px inside the window's); the buttons' places are above their labels.
declare -A button_x=([0]=644 [1]=746 [2]=847)
button_y=24
knob_x=771 knob_y=159

editor_origin() {
    [ "$window_width" -eq 1128 ] || fail "the window is $window_width px wide, not the 1128 of an editor at its design size"
    editor_left=4
    editor_top=$((window_height - 4 - 680))
}

# The brightness (0 to 1) of one pixel of the window, in editor coordinates.
brightness_at() {
    import -window "$window_id" "$work/window.png"
    convert "$work/window.png" -crop "1x1+$((editor_left + $1))+$((editor_top + $2))" -format '%[fx:luminance]' info:
}

# The mode the window shows lit: exactly one of the three buttons is bright.
shown_mode() {
    local lit=() mode
    for mode in 0 1 2; do
        awk -v b="$(brightness_at "${button_x[$mode]}" $button_y)" 'BEGIN { exit !(b > 0.6) }' && lit+=("$mode")
    done
    [ ${#lit[@]} -eq 1 ] && echo "${lit[0]}" || echo "none"
}

# The editor paints a moment after its window appears.
check_shown_mode() {
    local shown
    for _ in $(seq 20); do
        shown=$(shown_mode)
        [ "$shown" = "$1" ] && return 0
        sleep 0.25
    done
    fail "$2 shows mode '$shown', not $1"
}

click_at() {
    xdotool mousemove --window "$window_id" $((editor_left + $1)) $((editor_top + $2)) click 1
}

# Drags the Target knob upwards, as a user turns it with the mouse.
turn_target_knob() {
    local x=$((editor_left + knob_x)) y=$((editor_top + knob_y))
    xdotool mousemove --window "$window_id" "$x" "$y" mousedown 1
    for step in 1 2 3 4 5 6; do xdotool mousemove --window "$window_id" "$x" $((y - 8 * step)); sleep 0.05; done
    xdotool mouseup 1
}

saved_value() {
    "$helper" saved-value "$settings" "$1" || fail "cannot read '$1' from the settings file"
}

# Ends the program with a signal and waits for it; a quit must end with status 0.
end_with() {
    local signal=$1 status=0
    kill "-$signal" "$program_pid"
    for _ in $(seq 100); do is_running "$program_pid" || break; sleep 0.1; done
    is_running "$program_pid" && fail "the program still runs 10 s after SIG$signal"
    wait "$program_pid" || status=$?
    if [ "$signal" = KILL ]; then
        [ "$status" -eq 137 ] || fail "SIGKILL ended the program with status $status"
        # The JACK server drops a killed client only after its timeout. A server that the
        # kill left stuck does not answer at all (the run below starts a fresh one), so
        # each question is bounded rather than left to hang the run.
        for _ in $(seq 150); do timeout 2 jack_lsp 2>/dev/null | grep -q '^Tovel' || break; sleep 0.1; done
        if timeout 2 jack_lsp 2>/dev/null | grep -q '^Tovel'; then fail "the JACK server still has the killed program's ports"; fi
    else
        [ "$status" -eq 0 ] || fail "after SIG$signal the program exited with status $status, not 0"
    fi
}

# Each round: a new start shows what the round before changed, a mode button is clicked,
# and 3 s later the program is ended with the round's signal.
expected_mode=$(saved_value mode)
expected_mode=${expected_mode%.*}
for round in TERM:1 INT:2 HUP:0 KILL:2; do
    signal=${round%%:*} mode=${round##*:}
    start_program "SIG$signal"
    editor_origin
    check_shown_mode "$expected_mode" "the start before SIG$signal"
    if [ "$signal" = KILL ]; then
        target_before=$(saved_value target)
        turn_target_knob
    else
        click_at "${button_x[$mode]}" $button_y
    fi
    sleep 3
    end_with "$signal"
    if [ "$signal" = KILL ]; then
        target_after=$(saved_value target)
        [ "$target_after" != "$target_before" ] || fail "3 s after the Target knob was turned the settings still hold $target_before"
        echo "SIGKILL 3 s after turning Target: the settings hold target $target_after (was $target_before)" | tee -a "$report"
    else
        [ "$(saved_value mode)" = "$mode.0" ] || fail "after SIG$signal the settings hold mode $(saved_value mode), not $mode"
        echo "SIG$signal 3 s after clicking mode $mode: saved, exit status 0" | tee -a "$report"
        expected_mode=$mode
    fi
done

# A synchronous JACK server that had a client killed under it may stop its driver while
# it waits for the dead client ("Driver is not running"; seen under a loaded machine), and
# then takes no new client. What follows tests the program, not that server: a fresh one.
stop_process "$jack_pid"
remove_jack_leftovers
start_dummy_jack "$work/jackd-after-kill.log" || fail "the JACK server did not start again after SIGKILL"

# The start after the SIGKILL has the turned Target; its quit writes the processor's
# state again, which must still hold it. With the input muted the framework's notice
# bar shows above the editor, and the whole editor, status line included, below it.
"$helper" mute-input "$settings" true || fail "cannot mute the input"
start_program muted
editor_origin
check_shown_mode "$expected_mode" "the start after SIGKILL"
[ "$editor_top" -ge 56 ] || fail "the muted window is $window_height px high: the editor's bottom is cut off below the notice bar"
import -window "$window_id" "$artefacts/standalone-muted.png" || fail "cannot take a screenshot"
notice=$(convert "$artefacts/standalone-muted.png" -crop "1x1+10+$((editor_top - 15))" -format '%[fx:luminance]' info:)
awk -v b="$notice" 'BEGIN { exit !(b > 0.8) }' || fail "no notice bar above the editor (brightness $notice)"
echo "muted: notice bar and whole editor in a ${window_width}x$window_height window; screenshot: $artefacts/standalone-muted.png" | tee -a "$report"
close_program
[ "$(saved_value target)" = "$target_after" ] || fail "the start after SIGKILL saved target $(saved_value target), not the $target_after it was killed with"

# The settings file the program left is a state that tovel-render takes.
if [ -n "$render" ]; then
    written=$("$render" --state "$settings" --save-preset "$work/from-settings.vstpreset") || fail "tovel-render refused the settings file"
    [[ "$written" == *"(target $target_after dB)" ]] || fail "tovel-render read the settings file as '$written', not target $target_after"
    echo "tovel-render --state on the settings file: $written" | tee -a "$report"
fi

# A damaged settings file (text that sends the framework's XML parser round in a loop)
# is set aside whole, and the program starts with its defaults and saves afresh.
damaged='<?xml version="1.0"?><PROPERTIES><VALUE name="windowX" val="5"/>text<?pi ?>more</PROPERTIES>'
printf '%s' "$damaged" >"$settings"
start_program damaged-settings
[ "$(cat "$settings.unreadable" 2>/dev/null)" = "$damaged" ] || fail "the damaged settings file was not kept whole as $settings.unreadable"
grep -q "cannot be read; it is kept as" "$work/tovel-damaged-settings.log" || fail "the program did not say that it set the settings file aside"
close_program
[ "$(saved_value target)" = "-18.0" ] || fail "after a damaged settings file the program saved target $(saved_value target), not the default"
echo "damaged settings file: kept as Tovel.settings.unreadable, started with the defaults" | tee -a "$report"

echo "passed in $(($(date +%s) - began)) s" | tee -a "$report"
