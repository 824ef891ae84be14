#!/usr/bin/env bash
# How fast tovel-render rides a file, beside Debian's ffmpeg speechnorm and dynaudnorm on
# the same file, how much a batch gains from --jobs, and the podcast case: an MP3 ridden
# to an MP3 at -16 LUFS beside ffmpeg's transcode, speechnorm and two-pass loudnorm.
#
#   bench/render-vs-ffmpeg.sh [path/to/tovel-render]
#
# The file is 10 minutes of stereo 48 kHz 24-bit speech (the demo's speech, repeated).
# Every program reads the WAV and writes a 24-bit WAV; tovel-render also measures the
# loudness of input and output (unless --quiet). ffmpeg with no filter is shown for
# context: what its reading and writing alone cost. Speed is seconds of audio per second of CPU time
# (user + system), the median of RUNS runs (default 3). The batch is BATCH_FILES copies
# of a 2-minute file, timed by the wall clock with --jobs 1 and with --jobs JOBS
# (default: the number of cores). The speed ratios are also given round by round.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
render="${1:-$here/${BUILD_DIR:-build}/tools/tovel-render/tovel-render}"
runs="${RUNS:-3}"
jobs="${JOBS:-$(nproc)}"
batch_files="${BATCH_FILES:-8}"
[ -x "$render" ] || { echo "render-vs-ffmpeg: no tovel-render at $render (build it first)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$here/scripts/demo.sh" "$work/speech.wav"
sox "$work/speech.wav" -c 2 "$work/speech2.wav" remix 1 1
repeats=$(( 600 / $(soxi -D "$work/speech2.wav" | cut -d. -f1) + 1 ))
sox "$work/speech2.wav" "$work/long.wav" repeat "$repeats" trim 0 600
sox "$work/long.wav" "$work/short.wav" trim 0 120
seconds="$(soxi -D "$work/long.wav")"

# CPU seconds (user + system) of one run of a command.
cpu_seconds() {
    local TIMEFORMAT='%U %S'
    local t
    t="$( { time "$@" >/dev/null 2>&1; } 2>&1 )"
    awk '{ printf "%.3f\n", $1 + $2 }' <<< "$t"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The programs compared, each writing the same 24-bit WAV. With the loudness report (two
# EBU R128 meters, input and output), and without: --quiet prints no report, so none is
# measured. ffmpeg with no filter is its I/O alone.
run_report() { "$render" --jobs 1 --json --force -o "$work/out.wav" "$work/long.wav"; }
run_tovel() { "$render" --jobs 1 --quiet --force -o "$work/out.wav" "$work/long.wav"; }
run_speechnorm() { ffmpeg -nostdin -loglevel error -y -i "$work/long.wav" -af speechnorm -c:a pcm_s24le "$work/out.wav"; }
run_dynaudnorm() { ffmpeg -nostdin -loglevel error -y -i "$work/long.wav" -af dynaudnorm -c:a pcm_s24le "$work/out.wav"; }
run_plain() { ffmpeg -nostdin -loglevel error -y -i "$work/long.wav" -c:a pcm_s24le "$work/out.wav"; }
programs=(report tovel speechnorm dynaudnorm plain)

# Round by round, every program once per round: a shared machine's load changes over a
# run, and taking each program's runs in a block would compare them under different loads.
for (( i = 0; i < runs; ++i )); do
    for p in "${programs[@]}"; do
        rm -f "$work/out.wav"
        cpu_seconds "run_$p" >> "$work/$p.times"
    done
done

report="$(median < "$work/report.times")"
tovel="$(median < "$work/tovel.times")"
speechnorm="$(median < "$work/speechnorm.times")"
dynaudnorm="$(median < "$work/dynaudnorm.times")"
plain="$(median < "$work/plain.times")"

printf '\n%s s of stereo 48 kHz audio, median of %d runs\n' "$seconds" "$runs"
printf '%-28s %10s %22s\n' "program" "CPU s" "audio s per CPU s"
for row in "tovel-render --json:$report" "tovel-render --quiet:$tovel" "ffmpeg -af speechnorm:$speechnorm" "ffmpeg -af dynaudnorm:$dynaudnorm" "ffmpeg, no filter:$plain"; do
    name="${row%%:*}"; cpu="${row##*:}"
    printf '%-28s %10.2f %22.1f\n' "$name" "$cpu" "$(awk -v s="$seconds" -v c="$cpu" 'BEGIN { print s / c }')"
done
awk -v a="$speechnorm" -v b="$tovel" -v r="$report" \
    'BEGIN { printf "tovel-render is %.1f times as fast as speechnorm (%.1f with the loudness report)\n", a / b, a / r }'

# The same ratios round by round: the programs of one round ran within a second of each
# other, so a change in the machine's load between rounds cancels out of each one.
paired_ratios() { paste "$work/speechnorm.times" "$1" | awk '{ print $1 / $2 }'; }
range() { sort -g | awk '{ v[NR] = $1 } END { printf "%.1f-%.1f", v[1], v[NR] }'; }
quiet_ratios="$(paired_ratios "$work/tovel.times")"
report_ratios="$(paired_ratios "$work/report.times")"
printf 'round by round: %.1f (%s) times as fast, %.1f (%s) with the loudness report\n' \
    "$(median <<< "$quiet_ratios")" "$(range <<< "$quiet_ratios")" "$(median <<< "$report_ratios")" "$(range <<< "$report_ratios")"

# The podcast case: an MP3 (stereo 44.1 kHz, 128 kb/s, MP3_MINUTES long, default 60)
# ridden to an MP3 at -16 LUFS, against ffmpeg on the same file with the same encoder and
# settings: its bare transcode, speechnorm, and the two-pass loudnorm recipe (a measuring
# pass, then the pass that uses what it measured). CPU seconds, medians of RUNS rounds;
# tovel-render's peak memory (maximum resident set) from its last run.
mp3_minutes="${MP3_MINUTES:-60}"
sox "$work/speech2.wav" -r 44100 "$work/speech44.wav"
repeats=$(( mp3_minutes * 60 / $(soxi -D "$work/speech44.wav" | cut -d. -f1) + 1 ))
sox "$work/speech44.wav" -t wav - repeat "$repeats" trim 0 "$(( mp3_minutes * 60 ))" |
    ffmpeg -nostdin -loglevel error -y -f wav -i - -c:a libmp3lame -b:a 128k "$work/long.mp3"
mp3_seconds="$(( mp3_minutes * 60 ))"
encode=(-c:a libmp3lame -b:a 128k)

run_mp3_tovel() { "$render" --jobs 1 --quiet --force --loudness -16 -o "$work/out.mp3" "$work/long.mp3"; }
run_mp3_plain() { ffmpeg -nostdin -loglevel error -y -i "$work/long.mp3" "${encode[@]}" "$work/out.mp3"; }
run_mp3_speechnorm() { ffmpeg -nostdin -loglevel error -y -i "$work/long.mp3" -af speechnorm "${encode[@]}" "$work/out.mp3"; }
run_mp3_measure() {
    ffmpeg -nostdin -hide_banner -y -i "$work/long.mp3" -af loudnorm=I=-16:TP=-1:LRA=11:print_format=json -f null - 2> "$work/loudnorm.txt"
}
run_mp3_loudnorm() {
    local measured
    measured="$(grep -E '"(input_i|input_tp|input_lra|input_thresh|target_offset)"' "$work/loudnorm.txt" | tr -d ' \t",' |
        awk -F: '{ v[$1] = $2 } END { printf "measured_I=%s:measured_TP=%s:measured_LRA=%s:measured_thresh=%s:offset=%s", v["input_i"], v["input_tp"], v["input_lra"], v["input_thresh"], v["target_offset"] }')"
    ffmpeg -nostdin -loglevel error -y -i "$work/long.mp3" -af "loudnorm=I=-16:TP=-1:LRA=11:$measured:linear=true" "${encode[@]}" "$work/out.mp3"
}
mp3_programs=(mp3_tovel mp3_plain mp3_speechnorm mp3_measure mp3_loudnorm)

for (( i = 0; i < runs; ++i )); do
    for p in "${mp3_programs[@]}"; do
        rm -f "$work/out.mp3"
        cpu_seconds "run_$p" >> "$work/$p.times"
    done
done

/usr/bin/time -o "$work/peak.txt" -f '%M' "$render" --jobs 1 --quiet --force --loudness -16 -o "$work/out.mp3" "$work/long.mp3" >/dev/null 2>&1
peak_kb="$(tail -1 "$work/peak.txt")"
mp3_tovel="$(median < "$work/mp3_tovel.times")"
mp3_plain="$(median < "$work/mp3_plain.times")"
printf '\n%s min MP3 (stereo 44.1 kHz, 128 kb/s) to MP3 at 128 kb/s, median of %d runs\n' "$mp3_minutes" "$runs"
printf '%-44s %10s %12s\n' "program" "CPU s" "vs bare"
for p in "tovel-render --loudness -16:mp3_tovel" "ffmpeg, bare transcode:mp3_plain" "ffmpeg -af speechnorm:mp3_speechnorm" \
         "ffmpeg loudnorm, pass 1 (measure):mp3_measure" "ffmpeg loudnorm, pass 2 (linear):mp3_loudnorm"; do
    name="${p%%:*}"; cpu="$(median < "$work/${p##*:}.times")"
    printf '%-44s %10.2f %11.2fx\n' "$name" "$cpu" "$(awk -v c="$cpu" -v b="$mp3_plain" 'BEGIN { print c / b }')"
done
awk -v t="$mp3_tovel" -v b="$mp3_plain" -v k="$peak_kb" -v s="$mp3_seconds" \
    'BEGIN { printf "riding and the loudness target add %.0f %% to the bare transcode; tovel-render peak memory %.0f MB for %d s\n", (t / b - 1) * 100, k / 1024, s }'
paste "$work/mp3_tovel.times" "$work/mp3_plain.times" | awk '{ print $1 / $2 }' > "$work/mp3_ratios"
printf 'round by round: %.2f (%s) times the bare transcode\n' "$(median < "$work/mp3_ratios")" "$(range < "$work/mp3_ratios")"

# Batch: the same files with one job and with many.
mkdir -p "$work/batch" "$work/ridden"
for (( i = 0; i < batch_files; ++i )); do cp "$work/short.wav" "$work/batch/take$i.wav"; done

wall_seconds() {
    local start end
    start="$(date +%s.%N)"
    "$@" >/dev/null 2>&1
    end="$(date +%s.%N)"
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

# One job and many, alternately round by round, as above.
for (( i = 0; i < runs; ++i )); do
    for n in 1 "$jobs"; do
        wall_seconds "$render" --jobs "$n" --quiet --force -o "$work/ridden" "$work/batch/"*.wav >> "$work/batch-$n.times"
    done
done

one="$(median < "$work/batch-1.times")"
many="$(median < "$work/batch-$jobs.times")"
printf '\nbatch of %d two-minute files: --jobs 1 %.2f s, --jobs %d %.2f s, speed-up %.1f (on %d cores)\n' \
    "$batch_files" "$one" "$jobs" "$many" "$(awk -v a="$one" -v b="$many" 'BEGIN { print a / b }')" "$(nproc)"
