#!/usr/bin/env bash
# The editor's look, held to the pictures in reference/: every picture tovel-snapshot
# renders must equal its reference pixel for pixel. The framework's renderer decides the
# pixels (JUCE 8 antialiases glyphs differently from JUCE 7: it no longer snaps their
# strokes to whole pixels), so there is one set of references per major version of it,
# reference/juce7 (Debian's JUCE 7.0.5) and reference/juce8, each made by a build against
# that version and chosen by the version tovel-snapshot says it was built with. An intended
# change of the look replaces both sets, each from its own build:
#   build/tools/tovel-snapshot/tovel-snapshot tests/snapshot/reference/juce7
#   build-juce/tools/tovel-snapshot/tovel-snapshot tests/snapshot/reference/juce8
#
# Usage: compare-snapshots.sh TOVEL_SNAPSHOT REFERENCE_ROOT
set -euo pipefail

snapshot=$1
reference_root=$2

# A build folder that builds only some targets (the sanitizer build) has no tovel-snapshot:
# skipped there (ctest's skip code), while the Release build always makes it.
[ -x "$snapshot" ] || { echo "SKIP: $snapshot is not built in this build folder"; exit 77; }
command -v compare >/dev/null || { echo "FAIL: compare is not installed (imagemagick, scripts/install-deps.sh test)"; exit 1; }

# "tovel-snapshot 0.2.0, JUCE 7.0.5"
version=$("$snapshot" --version)
major=$(sed -n 's/.*, JUCE \([0-9][0-9]*\)\..*/\1/p' <<<"$version")
[ -n "$major" ] || { echo "FAIL: tovel-snapshot names no framework version ('$version')"; exit 1; }
reference="$reference_root/juce$major"
[ -d "$reference" ] || { echo "FAIL: no references for JUCE $major in $reference_root (made by a build against it, see above)"; exit 1; }
echo "$version: comparing with $reference"

work=$(mktemp -d "${TMPDIR:-/tmp}/tovel-snapshot.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$snapshot" "$work/new" >/dev/null

status=0
count=0
for expected in "$reference"/*.png; do
    name=$(basename "$expected")
    count=$((count + 1))
    if [ ! -f "$work/new/$name" ]; then
        echo "FAIL: tovel-snapshot made no $name"
        status=1
        continue
    fi
    # compare prints the number of differing pixels on stderr; it exits 1 when there are any.
    differing=$(compare -metric AE "$expected" "$work/new/$name" null: 2>&1 || true)
    if [ "$differing" != 0 ]; then
        echo "FAIL: $name differs from its reference in $differing pixels"
        status=1
    else
        echo "$name: equal to its reference"
    fi
done

[ "$count" -gt 0 ] || { echo "FAIL: no reference pictures in $reference"; exit 1; }
made=$(ls "$work/new" | wc -l)
[ "$made" -eq "$count" ] || { echo "FAIL: tovel-snapshot made $made pictures, there are $count references"; status=1; }
exit "$status"
