#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and nothing when all are
# present. Usage: scripts/install-deps.sh [group...]  (groups: build, test, run, deep,
# windows, package, format: one list each in scripts/packages/; default build and test)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build test)

packages=()
for group in "${groups[@]}"; do
    list="$here/packages/$group.txt"
    [ -f "$list" ] || { echo "install-deps: no package list for '$group'" >&2; exit 2; }
    while read -r name _; do
        [ -n "$name" ] && [ "${name#\#}" = "$name" ] && packages+=("$name")
    done < "$list"
done

missing=()
for package in "${packages[@]}"; do
    status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
    [ "$status" = "install ok installed" ] || missing+=("$package")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install ${missing[*]}" >&2; exit 1; }
    sudo="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
