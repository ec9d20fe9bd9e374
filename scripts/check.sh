#!/usr/bin/env bash
# Builds everything and runs every test: the test suite with g++, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer (clang), each fuzz target for a bounded time,
# and the benchmark program once. Any failure, warning or sanitizer report fails the run.
# The builds are the presets of CMakePresets.json, in build/PRESET.
# Usage: bash scripts/check.sh       (FUZZ_SECONDS=30 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup-common.sh

need_build_tools
need clang command -v clang++
need googletest have_gtest
need libbenchmark-dev test -f /usr/include/benchmark/benchmark.h
need tmux command -v tmux
need strace command -v strace
need man-db command -v man
need dpkg-dev command -v dpkg-shlibdeps
need lintian command -v lintian
need python3 command -v python3
need_screenshot_tools  # the README's pictures
install_missing
need libclang-rt-dev clang_runtimes
install_missing

fuzz_seconds=${FUZZ_SECONDS:-30}
# The test presets run this many tests at once.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$jobs}

step() { printf '\n==> %s\n' "$*"; }

step "Build and test (g++, preset gcc)"
cmake --workflow --preset gcc

step "Build and test under AddressSanitizer + UndefinedBehaviorSanitizer (clang++, preset asan)"
cmake --workflow --preset asan

step "Fuzz each target for ${fuzz_seconds} s (clang++, libFuzzer, sanitizers, preset fuzz)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for fuzzer in build/fuzz/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    echo "-- $name"
    "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" \
        -artifact_prefix=build/fuzz/ 2>&1 | tail -n 3
done

step "Benchmark (run once, figures printed, not judged)"
for bench in build/gcc/bench/bench_*; do
    [ -x "$bench" ] && "$bench" --benchmark_min_time=0.05
done
python3 bench/programs.py build/gcc

step "All checks passed"
