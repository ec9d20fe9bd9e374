#!/usr/bin/env bash
# Builds everything and runs every test: the test suite with g++, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer (clang), each fuzz target for a bounded time,
# the benchmark program once, and the web page built and driven in headless Chromium. Any failure, warning or sanitizer report fails the run.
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
# Each target starts from its corpus of earlier runs and the seeds the build made from the sample
# saved game (build/fuzz/fuzz/seeds/NAME). The log shows the coverage at the start (INITED) and
# at the end (DONE): the edges (cov) and features (ft) reached, and the corpus; a failure shows
# the end of the fuzzer's output, and the input that failed is left in build/fuzz/.
for fuzzer in build/fuzz/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    corpus=build/fuzz/corpus/$name
    seeds=build/fuzz/fuzz/seeds/${name#fuzz_}
    log=build/fuzz/$name.log
    mkdir -p "$corpus"
    [ -d "$seeds" ] || seeds=
    echo "-- $name${seeds:+ (seeds: $seeds)}"
    if ! "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
        -artifact_prefix=build/fuzz/ "$corpus" ${seeds:+"$seeds"} >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "$name failed (whole output: $log)" >&2
        exit 1
    fi
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^Done |^stat::(number_of_executed_units|new_units_added)' "$log"
done

# ---- The web page (preset web): one emscripten build, tested in headless Chromium against the
# Linux program of the gcc build above. Where emscripten, npm or Chromium cannot be installed
# the step is skipped with the reason, not failed.
step "Build the web page and test it in headless Chromium (emscripten, preset web)"
need_web_tools
if (install_missing 3); then
    cmake --workflow --preset web
    NODE_PATH=build/web/web/npm/node_modules node bench/web_page.cjs build/web/tessaly.html build/gcc
else
    echo "web: SKIPPED: emscripten, npm or Chromium could not be installed (see above)"
fi
# ---- end of the web page's step

step "Benchmark (run once, figures printed, not judged)"
for bench in build/gcc/bench/bench_*; do
    [ -x "$bench" ] && "$bench" --benchmark_min_time=0.05
done
python3 bench/programs.py build/gcc

step "All checks passed"
