#!/usr/bin/env bash
# The podcast case of `make run`: the demo's speech (scripts/demo.sh) as an MP3 episode at
# 128 kb/s beside it, ridden with the "Talk / podcast" preset to an MP3 at -16 LUFS under
# the default -1 dBTP ceiling: episode.mp3 and episode.ridden.mp3.
# Usage: scripts/demo-episode.sh DEMO.wav path/to/tovel-render [more tovel-render options]
set -euo pipefail

demo="${1:?usage: scripts/demo-episode.sh DEMO.wav TOVEL-RENDER [OPTIONS]}"
render="${2:?usage: scripts/demo-episode.sh DEMO.wav TOVEL-RENDER [OPTIONS]}"
shift 2
episode="$(dirname "$demo")/episode.mp3"

ffmpeg -nostdin -loglevel error -y -i "$demo" -c:a libmp3lame -b:a 128k "$episode"
"$render" --force --preset "Talk / podcast" --loudness -16 "$@" "$episode"
