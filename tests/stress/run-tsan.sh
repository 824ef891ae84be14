#!/usr/bin/env bash
# ThreadSanitizer run of the concurrency stress test (part of make check-deep).
# Usage: tests/stress/run-tsan.sh [build dir] ; TOVEL_STRESS_SECONDS sets the run time
# (default 60 here). Any report fails the run (halt_on_error).
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-tsan}"
jobs="${JOBS:-$(nproc)}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVEL_SANITIZERS=thread \
    -DTOVEL_BUILD_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$jobs" --target TovelStressTests

export TOVEL_STRESS_SECONDS="${TOVEL_STRESS_SECONDS:-60}"
export TSAN_OPTIONS="halt_on_error=1 abort_on_error=0 exitcode=66 second_deadlock_stack=1 history_size=4 ${TSAN_OPTIONS:-}"
echo "ThreadSanitizer: concurrency stress for ${TOVEL_STRESS_SECONDS} s"
"$build/tests/stress/TovelStressTests"
