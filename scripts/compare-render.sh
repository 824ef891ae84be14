#!/usr/bin/env bash
# Rides one table of option sets with two builds of tovel-render and compares everything
# they leave (ridden files, CSV, plots, presets, report text, exit status) byte for byte:
#
#   scripts/compare-render.sh OLD_TOVEL_RENDER NEW_TOVEL_RENDER
#
# For a change that must not change what the tool writes: keep a copy of the old build's
# program, rebuild, and run this. Both runs happen in the same scratch folder, so the file
# names in the report text are the same. Exit status 1 when anything differs.
set -euo pipefail

old=$(realpath "$1")
new=$(realpath "$2")
scratch=$(mktemp -d)
# COMPARE_RENDER_KEEP=DIR keeps both runs there for a closer look.
trap 'if [ -n "${COMPARE_RENDER_KEEP:-}" ]; then rm -rf "$COMPARE_RENDER_KEEP"; mv "$scratch" "$COMPARE_RENDER_KEEP"; else rm -rf "$scratch"; fi' EXIT

# Test inputs, made the same way for both runs: a voice-like tone that comes and goes at
# two levels, a beat, and the usual containers and sample formats.
inputs="$scratch/inputs"
mkdir -p "$inputs"
lavfi() { ffmpeg -nostdin -loglevel error -y -f lavfi -i "$1" "${@:2}"; }
# (Commas inside a filter's expression are escaped.)
voice='0.4*sin(2*PI*220*t+3*sin(2*PI*5*t))*(0.55+0.45*sin(2*PI*0.23*t))*gt(mod(t\,1.7)\,0.4)*if(lt(t\,7)\,0.2\,1)'
lavfi "aevalsrc=${voice}:s=44100:d=14" -c:a pcm_s16le "$inputs/mono16.wav"
lavfi "aevalsrc=${voice}|0.8*${voice}:s=48000:d=13" -c:a pcm_s24le "$inputs/stereo24.wav"
lavfi "aevalsrc=${voice}:s=44100:d=9" -c:a pcm_f32le "$inputs/float.wav"
lavfi "aevalsrc=${voice}:s=44100:d=8" "$inputs/take.aiff"
lavfi "aevalsrc=${voice}:s=44100:d=8" "$inputs/take.flac"
lavfi "aevalsrc=${voice}:s=44100:d=8" -c:a libmp3lame -b:a 128k "$inputs/take.mp3"
lavfi "aevalsrc=${voice}:s=44100:d=3" -c:a pcm_s16le "$inputs/short.wav"
lavfi "aevalsrc=0.3*sin(2*PI*60*t)*gt(mod(t\,0.5)\,0.25)|0.3*sin(2*PI*90*t)*gt(mod(t\,0.5)\,0.25):s=32000:d=16" -c:a pcm_s16le "$inputs/beat.wav"
printf 'not a state' > "$inputs/bad.state"

# A state block as the plug-in saves one ("VC2!", length, XML, zero byte), in Read mode
# with out-of-range, repeated, missing and unknown values; and the kept fuzz inputs: state
# blocks good and bad, presets and the program's settings file.
state_block() {
    local xml=$1
    local length=$((${#xml} + 1))
    printf 'VC2!'
    printf "\\x$(printf %02x $((length & 255)))\\x$(printf %02x $((length >> 8 & 255)))\\x00\\x00"
    printf '%s\0' "$xml"
}
state_block '<?xml version="1.0" encoding="UTF-8"?> <TOVEL><PARAM id="mode" value="2"/><PARAM id="tovel" value="-5.37" value="9"/><PARAM id="target" value="7"/><PARAM id="speed" value="nan"/><PARAM id="floor"/><EXTRA id="x" value="1"/></TOVEL>' > "$inputs/read.state"
# The framework's own base64 (its length, a dot, then six bits a character from the
# lowest bit up).
juce_base64() {
    python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); n = int.from_bytes(d, "little"); t = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"; print(str(len(d)) + "." + "".join(t[(n >> (6 * i)) & 63] for i in range((len(d) * 8 + 5) // 6)), end="")' "$1"
}
printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="filterState" val="%s"/>\n</PROPERTIES>\n' "$(juce_base64 "$inputs/read.state")" > "$inputs/Tovel.settings"

# A state with what a value tree reads its own way: text between elements, binary
# (base64:) attributes good and bad, a parameter named twice and by a child of another
# type, repeated attributes on the root and deeper down.
printf 'hi' > "$inputs/two-bytes"
blob=$(juce_base64 "$inputs/two-bytes")
state_block "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TOVEL a=\"1\" a=\"2\">text<PARAM id=\"up\" value=\"3\" base64:tag=\"$blob\" base64:bad=\"!!\"/><EXTRA id=\"target\" value=\"-31.04\"><DEEP x=\"1\" x=\"2\">more</DEEP></EXTRA><PARAM id=\"up\" value=\"13.33\"/><PARAM base64:id=\"$blob\" value=\"1\"/><PARAM id=\"mode\" value=\"0.5\"/><PARAM id=\"speed\" value=\"1e99999\"/></TOVEL>" > "$inputs/odd.state"

corpus="$(dirname "$0")/../tests/fuzz/corpus"
for file in "$corpus"/state/* "$corpus"/statefile/*; do
    cp "$file" "$inputs/corpus-$(basename "$file")"
done

# One case a line: its name, then the options (run from inside its own folder, where the
# inputs are linked in; the outputs land there).
cases=(
    "default mono16.wav"
    "preset-talk --preset 5 stereo24.wav"
    "preset-moves --preset 1 --set speed=80 --set target=-20 --set quiet=4 --set deess=37 mono16.wav"
    "csv-plot-json --csv ride.csv --plot ride.png --json stereo24.wav"
    "learn --learn --csv ride.csv mono16.wav"
    "learn-beat --learn --beat beat.wav --set beat=60 stereo24.wav"
    "beat --beat beat.wav --set beat=100 --csv ride.csv mono16.wav"
    "loudness --loudness -16 --json mono16.wav"
    "loudness-peak --loudness -9 --true-peak -3 --preset 2 stereo24.wav"
    "write-mode --set mode=write --csv ride.csv mono16.wav"
    "read-mode --set mode=read --set tovel=-6.3 --set output=2 mono16.wav"
    "block-1 --block 1 --preset 4 float.wav"
    "block-37 --block 37 --learn --csv ride.csv mono16.wav"
    "block-4096 --block 4096 stereo24.wav"
    "bits --bits 32f -o out.flac.wav take.flac"
    "aiff-flac take.aiff take.flac"
    "mp3 --preset 5 --bitrate 96k take.mp3"
    "two-files -o outs --preset 3 mono16.wav float.wav"
    "quiet -q --set up=24 --set down=0 mono16.wav"
    "stdout -o - --format wav mono16.wav"
    "save-preset --preset 5 --set floor=-50 --set mode=read --set tovel=4 --save-preset p.vstpreset"
    "save-preset-learn --set speed=30 --save-preset learned.vstpreset --learn mono16.wav"
    "state-from-preset --state ../save-preset/p.vstpreset --csv ride.csv mono16.wav"
    "state-then-set --state ../save-preset/p.vstpreset --preset 2 --set mode=ride --set target=-30 stereo24.wav"
    "state-from-learned --state ../save-preset-learn/learned.vstpreset --save-preset again.vstpreset"
    "state-factory --state factory.vstpreset --save-preset copy.vstpreset"
    "state-block --state read.state --csv ride.csv mono16.wav"
    "state-block-save --state read.state --set output=-3 --save-preset saved.vstpreset"
    "odd-state --state odd.state --csv ride.csv mono16.wav"
    "odd-state-save --state odd.state --set up=1 --save-preset saved.vstpreset"
    "settings-file --state Tovel.settings --set mode=ride --set up=3 --learn stereo24.wav"
    "state-corpus --state corpus-state-block --csv ride.csv stereo24.wav"
    "learn-too-short --learn short.wav"
    "bad-state --state bad.state mono16.wav"
    "bad-set --set speed=200 mono16.wav"
)

# Every kept state input, read and saved again as a preset (or refused).
for file in "$corpus"/state/* "$corpus"/statefile/*; do
    cases+=("corpus-$(basename "$file") --state corpus-$(basename "$file") --save-preset out.vstpreset")
done

ride() {
    local binary=$1 out=$2
    rm -rf "$out"
    mkdir -p "$out"

    for line in "${cases[@]}"; do
        read -r -a words <<< "$line"
        local name=${words[0]}
        local folder="$out/$name"
        mkdir -p "$folder"
        ln -s "$inputs"/* "$folder/"
        ln -sf "$factory_preset" "$folder/factory.vstpreset"
        (cd "$folder" && "$binary" --jobs 1 "${words[@]:1}" > stdout 2> stderr; echo $? > status) || true
        # The links are not outputs.
        find "$folder" -maxdepth 1 -type l -delete
    done
}

factory_preset="$scratch/factory.vstpreset"
"$old" --preset 6 --set deess=20 --save-preset "$factory_preset" > /dev/null

ride "$old" "$scratch/run"
mv "$scratch/run" "$scratch/old"
ride "$new" "$scratch/run"
mv "$scratch/run" "$scratch/new"

files=$(cd "$scratch/old" && find . -type f | wc -l)

if diff -r "$scratch/old" "$scratch/new"; then
    echo "compare-render: ${#cases[@]} option sets, $files files, all byte-identical"
else
    echo "compare-render: the two builds differ (above)" >&2
    exit 1
fi
