#!/usr/bin/env bash
# What the open editor costs as a user meets it: the standalone program's window on a
# virtual X display, over a JACK server on its dummy driver, measured from outside. For
# each window size (the editor at 1120 x 680 and at 2240 x 1360) and each input (silence,
# and tones that keep the ride moving), the program is started, its window resized, left
# to settle (with tones, until the graph holds 10 seconds of them), and then the processor time of its message thread (the
# one that paints) is read from /proc over a fixed time. The other threads of the program
# (the audio callback among them) and the X server are reported beside it.
#
# Usage: bench/real-window.sh PROGRAM HELPER [SECONDS]
#        PERF_DIR=DIR bench/real-window.sh ...  also records a perf profile of the message
#                                               thread for each case into DIR (PERF_ARGS adds
#                                               options, e.g. "--call-graph dwarf")
#   PROGRAM  build/packaging/Tovel_artefacts/Release/Standalone/Tovel
#   HELPER   build/tests/e2e/TovelEndToEnd (writes the settings, finds the window)
#   SECONDS  measured time per case, 10 by default
# Prints one line per case: percent of one core for each thread group over the whole time,
# and for the message thread also its median second and how often a second it was put on
# a processor (once a frame at the least).
set -euo pipefail

program=$1
helper=$2
seconds=${3:-10}
settle=3

for tool in jackd jack_lsp jack_connect jack_metro Xvfb xdotool xwininfo; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh test)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tovel-window-bench.XXXXXX")
export JACK_DEFAULT_SERVER="tovel-bench-$$"
root="$(cd "$(dirname "$0")/.." && pwd)"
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
    [ "$status" -ne 0 ] && tail -n 20 "$work"/*.log 2>/dev/null
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

mkdir -p "$work/home/.config"
export HOME="$work/home"
export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1

start_virtual_display "$work" 2600x1700 || fail "Xvfb did not start"
xvfb_pid=$virtual_display_pid
started+=("$xvfb_pid")
"$helper" prepare-display || fail "cannot prepare the display"

start_dummy_jack "$work/jackd.log" || fail "the JACK server did not start"

# Two metronomes of long tones at different rates and levels (one alone about -29 dB, the
# other about -21 dB, against the saved Target of -30 dB): the input keeps changing level
# and stopping, so the ride, the fader and all three traces keep moving within the Range.
start_tone() {
    jack_metro -n "$1" -b "$2" -f "$3" -A "$4" -D "$5" >"$work/$1.log" 2>&1 &
    started+=($!)
    for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q "^$1:" && break; sleep 0.1; done
    jack_lsp 2>/dev/null | grep -m 1 "^$1:" || fail "the tone generator $1 did not start"
}
tone_ports=("$(start_tone tovel-bench-low 120 220 0.05 350)" "$(start_tone tovel-bench-high 43 330 0.12 900)")

# Nanoseconds on a processor so far: of one thread, of all threads but one, of a process.
thread_ns() { cut -d ' ' -f 1 "/proc/$1/task/$2/schedstat"; }
# How many times a thread has been put on a processor so far (each wake-up at least once).
thread_runs() { cut -d ' ' -f 3 "/proc/$1/task/$2/schedstat"; }
others_ns() {
    local total=0 tid
    for tid in $(ls "/proc/$1/task"); do
        [ "$tid" = "$2" ] || total=$((total + $(cut -d ' ' -f 1 "/proc/$1/task/$tid/schedstat" 2>/dev/null || echo 0)))
    done
    echo "$total"
}

percent() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / (s * 1e7) }'; }

printf '%-10s %-8s %10s %9s %8s %10s %10s\n' size input message median runs/s other Xvfb
for size in 1120x680 2240x1360; do
    for input in silence moving; do
        # Written anew for every start: the program saves its window where it was closed.
        "$helper" write-settings "$HOME/.config/Tovel.settings" || fail "cannot write the settings file"
        "$program" >"$work/tovel.log" 2>&1 &
        pid=$!
        started+=("$pid")
        found=$("$helper" find-window "$pid" 15) || fail "the program showed no window"
        read -r window _ _ window_width window_height _ <<<"$found"

        # The window holds the editor and whatever the program puts around it; it grows by
        # what the editor grows.
        want_width=${size%x*}
        want_height=${size#*x}
        want_geometry="$((window_width + want_width - 1120))x$((window_height + want_height - 680))"
        for _ in $(seq 50); do
            geometry=$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
            [ "$geometry" = "$want_geometry" ] && break
            xdotool windowsize "$window" "${want_geometry%x*}" "${want_geometry#*x}"
            sleep 0.2
        done
        [ "$geometry" = "$want_geometry" ] || fail "the window is $geometry, not $want_geometry"

        for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q '^Tovel:in_1$' && break; sleep 0.1; done
        if [ "$input" = moving ]; then
            for port in "${tone_ports[@]}"; do
                jack_connect "$port" Tovel:in_1 || fail "cannot connect $port to the program"
            done
            # Until the graph shows a full 10 seconds of it.
            sleep 11
        fi

        sleep "$settle"

        main0=$(thread_ns "$pid" "$pid")
        runs0=$(thread_runs "$pid" "$pid")
        rest0=$(others_ns "$pid" "$pid")
        x0=$(thread_ns "$xvfb_pid" "$xvfb_pid")
        if [ -n "${PERF_DIR:-}" ]; then
            mkdir -p "$PERF_DIR"
            perf record -q ${PERF_ARGS:-} -t "$pid" -o "$PERF_DIR/$size-$input.data" -- sleep "$seconds" >/dev/null 2>&1
            seconds_list=""
        else
            # Second by second as well: on a busy machine the median second is steadier
            # than the whole time.
            seconds_list=""
            last=$main0
            for _ in $(seq "$seconds"); do
                sleep 1
                now=$(thread_ns "$pid" "$pid")
                seconds_list+="$((now - last)) "
                last=$now
            done
        fi
        main1=$(thread_ns "$pid" "$pid")
        runs1=$(thread_runs "$pid" "$pid")
        rest1=$(others_ns "$pid" "$pid")
        x1=$(thread_ns "$xvfb_pid" "$xvfb_pid")
        median=$(echo $seconds_list | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f%%", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / 1e7; else print "-" }')

        printf '%-10s %-8s %9s%% %9s %8s %9s%% %9s%%   (window %s)\n' "$size" "$input" \
            "$(percent $((main1 - main0)) "$seconds")" "$median" "$(((runs1 - runs0) / seconds))" "$(percent $((rest1 - rest0)) "$seconds")" \
            "$(percent $((x1 - x0)) "$seconds")" "$geometry"

        "$helper" close-window "$window" >/dev/null || true
        for _ in $(seq 100); do is_running "$pid" || break; sleep 0.1; done
        stop_process "$pid"
    done
done
