#!/usr/bin/env bash
# tovel-render between two pipes, as in  producer | tovel-render - -o - | consumer:
# when the consumer receives its first audio, when the producer has given all of its
# input, and tovel-render's peak memory (maximum resident set, GNU time) for a long input.
#
#   bench/render-pipe.sh [path/to/tovel-render]
#
# The input is PIPE_MINUTES (default 60) of stereo 48 kHz 32-bit float speech (the demo's,
# looped), written by ffmpeg straight into the pipe (its WAV sizes left unknown): it is
# never a file. Without --loudness
# the stream is ridden as it arrives; with --loudness -16 standard input is copied to a
# temporary file first (the ride runs twice), and the copy's size is shown.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
render="${1:-$here/${BUILD_DIR:-build}/tools/tovel-render/tovel-render}"
minutes="${PIPE_MINUTES:-60}"
[ -x "$render" ] || { echo "render-pipe: no tovel-render at $render (build it first)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$here/scripts/demo.sh" "$work/speech.wav"
sox "$work/speech.wav" -c 2 "$work/speech2.wav" remix 1 1
seconds=$(( minutes * 60 ))
mkdir "$work/tmp"

now() { date +%s.%N; }

# One run: the producer's and consumer's moments are written to files as they happen.
pipe_run() {
    local start
    start="$(now)"
    { ffmpeg -nostdin -loglevel error -stream_loop -1 -i "$work/speech2.wav" -t "$seconds" -c:a pcm_f32le -f wav -; now > "$work/fed"; } |
        TMPDIR="$work/tmp" /usr/bin/time -o "$work/peak" -f '%M' "$render" --quiet "$@" - -o - |
        { dd bs=1 count=1 of=/dev/null 2>/dev/null; now > "$work/first"; wc -c > "$work/bytes"; }
    now > "$work/end"
    awk -v s="$start" -v f="$(cat "$work/first")" -v i="$(cat "$work/fed")" -v e="$(cat "$work/end")" \
        -v k="$(tail -1 "$work/peak")" -v b="$(cat "$work/bytes")" -v label="$label" \
        'BEGIN { printf "%-16s first audio out %6.2f s, input all given %7.2f s, done %7.2f s, peak memory %5.1f MB, %d MB out\n", label, f - s, i - s, e - s, k / 1024, (b + 1) / 1048576 }'
}

# The copy of standard input that --loudness rides from, measured while it exists.
watch_copy() {
    local largest=0 size
    while [ ! -e "$work/end" ]; do
        size="$(du -sk "$work/tmp" | cut -f1)"
        [ "$size" -gt "$largest" ] && largest="$size"
        sleep 0.2
    done
    echo "$largest" > "$work/copy"
}

printf '%d min of stereo 48 kHz float speech through  ffmpeg | tovel-render - -o - | reader\n' "$minutes"
label="streamed" pipe_run
rm -f "$work/end"
watch_copy &
label="--loudness -16" pipe_run --loudness -16
wait
printf 'the --loudness copy of standard input peaked at %d MB on disk; %d files left in its folder\n' \
    "$(( $(cat "$work/copy") / 1024 ))" "$(find "$work/tmp" -type f | wc -l)"
