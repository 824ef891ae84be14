#!/usr/bin/env bash
# The editor's look, held to the pictures in reference/ (made by tovel-snapshot before the
# drawing was last made faster): every picture tovel-snapshot renders must equal its
# reference pixel for pixel. An intended change of the look replaces the references:
#   tovel-snapshot tests/snapshot/reference
#
# Usage: compare-snapshots.sh TOVEL_SNAPSHOT REFERENCE_DIR
set -euo pipefail

snapshot=$1
reference=$2

# A build folder that builds only some targets (the sanitizer build) has no tovel-snapshot:
# skipped there (ctest's skip code), while the Release build always makes it.
[ -x "$snapshot" ] || { echo "SKIP: $snapshot is not built in this build folder"; exit 77; }
command -v compare >/dev/null || { echo "FAIL: compare is not installed (imagemagick, scripts/install-deps.sh test)"; exit 1; }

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
