#!/usr/bin/env bash
# Builds everything and runs every test: the test suite with g++, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer (clang), each fuzz target for a bounded time,
# and the benchmark program once. Any failure, warning or sanitizer report fails the run.
# Usage: bash scripts/check.sh       (FUZZ_SECONDS=30 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup-common.sh

need cmake command -v cmake
need g++ command -v g++
need clang command -v clang++
need googletest have_gtest
need libbenchmark-dev test -f /usr/include/benchmark/benchmark.h
need tmux command -v tmux
need strace command -v strace
need man-db command -v man
need dpkg-dev command -v dpkg-shlibdeps
need python3 command -v python3
install_missing
need libclang-rt-dev clang_runtimes
install_missing

fuzz_seconds=${FUZZ_SECONDS:-30}
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
ctest_args=(--output-on-failure --no-tests=error -j "$jobs")

step() { printf '\n==> %s\n' "$*"; }

step "Build and test (g++)"
cmake -S . -B build/check-gcc "${generator[@]}" -DCMAKE_CXX_COMPILER=g++ -DTESSALY_WERROR=ON >/dev/null
cmake --build build/check-gcc -j "$jobs"
ctest --test-dir build/check-gcc "${ctest_args[@]}"

step "Build and test under AddressSanitizer + UndefinedBehaviorSanitizer (clang++)"
cmake -S . -B build/check-asan "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ \
    -DTESSALY_SANITIZE=ON -DTESSALY_WERROR=ON -DTESSALY_BENCH=OFF >/dev/null
cmake --build build/check-asan -j "$jobs"
ctest --test-dir build/check-asan "${ctest_args[@]}"

step "Fuzz each target for ${fuzz_seconds} s (clang++, libFuzzer, sanitizers)"
cmake -S . -B build/check-fuzz "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ -DTESSALY_FUZZ=ON \
    -DTESSALY_SANITIZE=ON -DTESSALY_TESTS=OFF -DTESSALY_BENCH=OFF >/dev/null
cmake --build build/check-fuzz -j "$jobs"
for fuzzer in build/check-fuzz/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    corpus=build/check-fuzz/corpus/$name
    mkdir -p "$corpus"
    echo "-- $name"
    "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" \
        -artifact_prefix=build/check-fuzz/ 2>&1 | tail -n 3
done

step "Benchmark (run once, figures printed, not judged)"
for bench in build/check-gcc/bench/bench_*; do
    [ -x "$bench" ] && "$bench" --benchmark_min_time=0.05
done

step "All checks passed"
