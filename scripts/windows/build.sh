#!/usr/bin/env bash
# Cross-builds Tovel.vst3, Tovel.exe and the Windows test host with MinGW-w64.
# Usage: scripts/windows/build.sh [build dir]   (default build-windows; JOBS sets -j)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-windows}"
launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
fi

# The Linux test, benchmark and tool programs are not cross-built; the Windows checks
# have their own host program (tests/windows).
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DTOVEL_BUILD_TESTS=OFF -DTOVEL_BUILD_BENCHMARKS=OFF -DTOVEL_BUILD_TOOLS=OFF \
    "${launcher[@]}"
cmake --build "$build" --parallel "${JOBS:-$(nproc)}" --target Tovel_VST3 Tovel_Standalone TovelVst3HostCheck
