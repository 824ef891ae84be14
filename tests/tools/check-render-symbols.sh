#!/bin/sh
# tovel-render rides without the plug-in's processor, editor or message loop: none of
# their symbols may be in the program (the linker leaves out what nothing uses, so a
# symbol here means something reaches it).
#   check-render-symbols.sh PROGRAM
set -eu

program=$1
symbols=$(nm -C "$program")

if [ -z "$symbols" ]; then
    echo "check-render-symbols: no symbols in $program" >&2
    exit 1
fi

found=$(printf '%s\n' "$symbols" | grep -E 'TovelEditor|RideFader|RideGraph|TovelProcessor|juce::Component\b|juce::MessageManager|juce::AudioProcessor\b' || true)

if [ -n "$found" ]; then
    echo "check-render-symbols: $program links what it must not:" >&2
    printf '%s\n' "$found" | head -20 >&2
    exit 1
fi

echo "check-render-symbols: no editor, processor or message loop in $program"
