#!/usr/bin/env bash
# Makes the demo input for `make run`: synthetic speech at two very different levels
# with pauses between them, as a 48 kHz mono 24-bit WAV. The voice is flite's "slt", whose
# peaks sit about 13 dB above its loudness as a recorded voice's do (espeak-ng's buzz peaks
# 20 dB above it), so the episode made from it can reach -16 LUFS under a -1 dBTP ceiling.
# Usage: scripts/demo.sh OUTPUT.wav
set -euo pipefail

out="${1:?usage: scripts/demo.sh OUTPUT.wav}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

say() { flite -voice slt -t "$2" -o "$work/$1.raw.wav"; sox "$work/$1.raw.wav" -r 48000 -b 24 "$work/$1.wav"; }

say near "Welcome back to the show. Today we talk about recording at home, and why the level of a voice matters so much for the listener."
say far "This part was spoken much further from the microphone, so it comes in far quieter than the first part, although it is the same speaker."
say close "And now we are close again, a little louder than before, for the end of the episode. Thanks for listening, and see you next week."
sox -n -r 48000 -b 24 -c 1 "$work/pause.wav" trim 0 1.5

# Loud, quiet (about 18 dB down), loud again, with pauses between the parts.
sox "$work/near.wav" "$work/near-level.wav" gain -n -6
sox "$work/far.wav" "$work/far-level.wav" gain -n -24
sox "$work/close.wav" "$work/close-level.wav" gain -n -4
sox "$work/near-level.wav" "$work/pause.wav" "$work/far-level.wav" "$work/pause.wav" "$work/close-level.wav" "$out"
