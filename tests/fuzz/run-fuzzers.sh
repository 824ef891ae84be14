#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan) and runs each for
# a bounded time, starting from the kept inputs in tests/fuzz/corpus/ (part of
# make check-deep). Usage: tests/fuzz/run-fuzzers.sh [build dir]; FUZZ_SECONDS per
# target (default 60). New inputs go to <build>/corpus/, crashes to <build>/findings/;
# a finding fails the run. Keep its input in tests/fuzz/regressions/<target>/ once fixed.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-fuzz}"
jobs="${JOBS:-$(nproc)}"
seconds="${FUZZ_SECONDS:-60}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DTOVEL_SANITIZERS=address;undefined;fuzzer-no-link" -DTOVEL_BUILD_FUZZERS=ON \
    -DTOVEL_BUILD_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$jobs" --target StateRestoreFuzzer TypedValueFuzzer ParameterSettingFuzzer StateFileFuzzer

export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/cmake/UbsanSuppressions.txt${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
failed=0

run_target() # name, corpus folder, extra libFuzzer options...
{
    local name="$1" folder="$2"
    shift 2
    local corpus="$build/corpus/$folder" findings="$build/findings/$folder"
    mkdir -p "$corpus" "$findings"
    cp -n "$root/tests/fuzz/corpus/$folder/"* "$corpus/"
    [ -d "$root/tests/fuzz/regressions/$folder" ] && cp -n "$root/tests/fuzz/regressions/$folder/"* "$corpus/" 2>/dev/null || true

    echo "== $name: ${seconds} s"
    if ! "$build/tests/fuzz/$name" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$findings/" -print_final_stats=1 "$@" 2>"$build/$name.log"; then
        echo "$name: FINDING, see $build/$name.log and $findings/"
        failed=1
    fi
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+.*DONE" "$build/$name.log" || true
}

run_target StateRestoreFuzzer state -dict="$root/tests/fuzz/state.dict" -max_len=4096
run_target TypedValueFuzzer typed -max_len=256
run_target ParameterSettingFuzzer setting -max_len=512
run_target StateFileFuzzer statefile -dict="$root/tests/fuzz/statefile.dict" -max_len=8192

exit $failed
