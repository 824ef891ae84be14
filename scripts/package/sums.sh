#!/usr/bin/env bash
# Writes SHA256SUMS for the release files in a dist folder.
# Usage: scripts/package/sums.sh [dist dir]   (default dist)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "${1:-$root/dist}"
files=(*.deb *.exe *.zip)
sha256sum "${files[@]}" > SHA256SUMS.tmp
mv SHA256SUMS.tmp SHA256SUMS
echo "$PWD/SHA256SUMS"
