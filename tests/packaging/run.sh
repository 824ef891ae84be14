#!/usr/bin/env bash
# The packaging checks of make test, on what make package left in dist/: the release files
# and their versions, the Debian package installed into a throw-away root, and the Windows
# installer under Wine.
# Usage: tests/packaging/run.sh DIST_DIR BUILD_DIR WINDOWS_BUILD_DIR
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
version="$(head -n 1 "$here/../../VERSION")"
failed=()

python3 "$here/check_dist.py" "$1" "$version" || failed+=("release files")
"$here/check-deb.sh" "$1" "$2" || failed+=("Debian package")
"$here/check-windows-installer.sh" "$1" "$3" "$2/presets/Quenmoor/Tovel" || failed+=("Windows installer")

if [ ${#failed[@]} -ne 0 ]; then
    echo "Packaging checks failed: ${failed[*]}"
    exit 1
fi
echo "Packaging checks passed"
