#!/usr/bin/env bash
# Tovel in a real DAW: Debian's Ardour 7, headless (ardour7-lua on the Dummy backend), a
# temporary HOME, the built bundles on VST3_PATH and LV2_PATH, scanned by Ardour's own
# scanner first. A stereo track plays a quiet spoken phrase through Tovel.
#
#   Write, no plug-in window open: the "Tovel" lane armed in Write, Mode set to Write,
#   the transport rolled over the phrase. Ardour must not crash (10 runs with the VST3,
#   2 with the LV2), and with the VST3 the ride must reach Ardour's "Tovel" control:
#   rising by more than 3 dB over the quiet phrase, never beyond Range Up.
#   Read: the ride Ardour saw is put into the lane, Mode set to Read (with the Target
#   moved so that a ride of Tovel's own would differ), and the session exported; the
#   export's level must follow the lane.
#
# Ardour 7.3's headless export crashes in some processes even with no plug-in loaded.
# Each export starts from the saved session, so a crash in the export step is retried
# from the same files, and counted; a crash while Tovel writes is never retried.
#
# Usage: run-ardour.sh ARTEFACT_DIR WORK_DIR
set -euo pipefail

artefacts="$(cd "$1" && pwd)"
work=$2
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../scripts/lib/virtual-display.sh"

for tool in ardour7-lua espeak-ng sox python3 Xvfb; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh test)"; exit 1; }
done
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "FAIL: $scanner is missing"; exit 1; }

rm -rf "$work"
mkdir -p "$work/home"
export HOME="$work/home"
export VST3_PATH="$artefacts/VST3"
export LV2_PATH="$artefacts/LV2"
export TOVEL_DAW_DIR="$here"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME

# A display of our own, as a user's desktop has: the plug-in connects to one even with
# its window closed, and one that another program owns may go away under it.
trap stop_virtual_display EXIT
start_virtual_display "$work" 1280x800 || { echo "FAIL: Xvfb did not start"; exit 1; }

fail() { echo "FAIL: $*"; exit 1; }

# Runs a session script; its output goes to LOG. Returns the script's exit status.
ardour() {
    local log=$1; shift
    local status=0
    env "$@" timeout 120 ardour7-lua "${script:?}" > "$log" 2>&1 || status=$?
    return "$status"
}

LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f -q "$VST3_PATH/Tovel.vst3" || fail "Ardour's VST3 scanner rejects Tovel.vst3"

# The phrase: espeak-ng's speech, peaks 20 dB below full scale, with silence around it.
espeak-ng -v en-us -s 150 -w "$work/speech.wav" \
    "This part was spoken much further from the microphone, so it comes in far quieter than the rest, although it is the same speaker."
sox "$work/speech.wav" -r 48000 -c 1 -b 32 -e floating-point "$work/phrase.wav" gain -n -20 pad 0.5 1.5

# A session whose one region is as long as the phrase; the phrase then goes into the
# region's files, both channels.
seconds=$(sox --i -D "$work/phrase.wav")
script="$here/make-session.lua" ardour "$work/make-session.log" \
    ARDOUR_SESSION_DIR="$work/base" RECORD_SECONDS="$seconds" || { cat "$work/make-session.log"; fail "cannot make the session"; }
audio="$work/base/interchange/base/audiofiles"
left=$(ls "$audio"/*%L.wav 2>/dev/null | head -n 1)
[ -n "$left" ] && [ -f "${left%\%L.wav}%R.wav" ] || fail "the session holds no stereo recording"
length=$(sox --i -s "$left" 2>/dev/null)
for side in L R; do
    sox -V1 "$work/phrase.wav" -b 32 -e floating-point "$work/side.wav" pad 0 2 trim 0 "${length}s"
    mv "$work/side.wav" "${left%\%L.wav}%$side.wav"
done
sox -V1 "$left" -t f32 "$work/phrase.f32"

# Checks a ride file: more than 3 dB of rise, never past Range Up.
check_ride() {
    awk '/^rangeup/ { up = $2 } /^ride/ { n++; if (n == 1 || $3 < low) low = $3; if ($3 > high) high = $3 }
         END { if (n < 10) { print "only " n " ride points"; exit 1 }
               if (high - low <= 3.0) { printf "the ride rose by %.2f dB only\n", high - low; exit 1 }
               if (high > up + 0.05) { printf "the ride reached %.2f dB, beyond Range Up %.2f dB\n", high, up; exit 1 }
               printf "ride %.2f..%.2f dB (Range Up %.2f dB), %d points\n", low, high, up, n }' "$1"
}

write_runs() {
    local format=$1 runs=$2 roll=$3
    for run in $(seq 1 "$runs"); do
        local session="$work/$format-write-$run"
        rm -rf "$session"
        cp -r "$work/base" "$session"
        local seconds=$roll
        [ "$run" -eq 1 ] && seconds=$(sox --i -D "$work/phrase.wav")
        if ! script="$here/write.lua" ardour "$session.log" \
                ARDOUR_SESSION_DIR="$session" PLUGIN_FORMAT="$format" ROLL_SECONDS="$seconds"; then
            tail -20 "$session.log"
            fail "Ardour failed or crashed while Tovel ($format) wrote, run $run"
        fi
        if [ "$format" = vst3 ]; then
            check_ride "$session.log" | sed "s/^/$format run $run: /" || fail "$format run $run: $(check_ride "$session.log")"
        fi
    done
    echo "$format: $runs runs in Write, no crash"
}

read_back() {
    local format=$1 ride=$2
    local session="$work/$format-write-1" exported="$work/$format-export" retries=0
    while :; do
        rm -rf "$exported"
        mkdir -p "$exported"
        local status=0
        script="$here/read.lua" ardour "$work/$format-read.log" ARDOUR_SESSION_DIR="$session" \
            PLUGIN_FORMAT="$format" RIDE_FILE="$ride" EXPORT_DIR="$exported" || status=$?
        [ "$status" -eq 0 ] && [ -s "$exported/ridden.wav" ] && break
        # A script error or a timeout is a failure; only a crash (a signal) is retried.
        if [ "$status" -le 128 ] || [ "$status" -eq 137 ]; then
            tail -20 "$work/$format-read.log"
            fail "$format: Read and export failed (exit status $status)"
        fi
        retries=$((retries + 1))
        [ "$retries" -le 5 ] || { tail -20 "$work/$format-read.log"; fail "$format: Ardour crashed in the export $retries times"; }
    done
    echo "$format: export retried $retries times after a crash of Ardour's export"
    sox "$exported/ridden.wav" -t f32 -c 1 "$work/$format-export.f32" remix 1
    python3 "$here/compare-ride.py" "$work/phrase.f32" "$work/$format-export.f32" "$ride" | sed "s/^/$format Read: /"
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "$format: the export does not follow the lane"
}

write_runs vst3 10 5
write_runs lv2 2 5
read_back vst3 "$work/vst3-write-1.log"
read_back lv2 "$work/vst3-write-1.log"
echo "PASS"
