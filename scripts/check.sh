#!/usr/bin/env bash
# Builds everything and runs every test: the test suite with g++, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer (clang), each fuzz target for a bounded time,
# the benchmark program once, and the web page built and driven in headless Chromium. Any
# failure, warning or sanitizer report fails the run.
# The builds are the presets of CMakePresets.json, in build/PRESET. Each step ends with a line
# giving its time, and the run ends with the times of all of them.
# Usage: bash scripts/check.sh       (FUZZ_SECONDS=30 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup-common.sh

need_build_tools
need clang command -v clang++
need lld command -v ld.lld  # the test presets' linker
need googletest have_gtest
need libbenchmark-dev test -f /usr/include/benchmark/benchmark.h
need tmux command -v tmux
need strace command -v strace
need man-db command -v man
need dpkg-dev command -v dpkg-shlibdeps
need lintian command -v lintian
need python3 command -v python3
need ccache command -v ccache
need_screenshot_tools  # the README's pictures
install_missing
need libclang-rt-dev clang_runtimes
install_missing

fuzz_seconds=${FUZZ_SECONDS:-30}
# The test presets run this many tests at once: one a core, and at least eight, since most of
# the end-to-end tests wait on a terminal rather than compute (four at once kept two cores
# less than half busy).
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$((jobs < 8 ? 8 : jobs))}

seconds_since() { awk -v s="$1" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.1f", e - s }'; }

# step TITLE COMMAND...: runs one step under its title and says how long it took; the times
# are listed again at the end.
times=()
step() {
    local title=$1 start=$EPOCHREALTIME seconds
    shift
    printf '\n==> %s\n' "$title"
    "$@"
    seconds=$(seconds_since "$start")
    printf -- '--> %s: %s s\n' "$title" "$seconds"
    times+=("$(printf '%7s s  %s' "$seconds" "$title")")
}

# What one build compiles that another compiles the same way is compiled once: every preset
# compiles through TESSALY_COMPILER_LAUNCHER, here ccache, with paths taken relative to this
# tree and the build folder left out of the key, so that the README's demo, which builds the
# release preset again in a fresh clone made inside this tree, takes it from the cache. (The
# other presets share no compile: each has flags of its own. The fuzz targets are built by the
# asan preset, over the libraries its tests use.) The release build is made here for the
# package test too, which takes it from TESSALY_RELEASE_BUILD instead of building its own.
export TESSALY_COMPILER_LAUNCHER=ccache CCACHE_DIR=$PWD/build/ccache CCACHE_BASEDIR=$PWD \
    CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
release_build() {
    cmake --preset release >/dev/null
    cmake --build --preset release
}
asan_build() {
    cmake --preset asan >/dev/null
    cmake --build --preset asan
}
gcc_build() {
    cmake --preset gcc >/dev/null
    cmake --build --preset gcc
}

# run_fuzzer NAME: one fuzz target for fuzz_seconds, from its corpus of earlier runs and the
# seeds the build made from the sample saved game (build/asan/fuzz/seeds/NAME). It is run in
# the background, and the target takes the place of that subshell, so that the job's id is the
# target's own. A failed target leaves the input that failed in build/asan/fuzz/.
fuzz_dir=build/asan/fuzz
run_fuzzer() {
    local name=$1 corpus=$fuzz_dir/corpus/$1 seeds=$fuzz_dir/seeds/${1#fuzz_}
    mkdir -p "$corpus"
    [ -d "$seeds" ] || seeds=
    exec "$fuzz_dir/$name" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
        -artifact_prefix="$fuzz_dir/" "$corpus" ${seeds:+"$seeds"}
}

# The targets, built with the asan preset, run side by side in the background, each into its
# own log, while the g++ build is made and its suite runs (on few cores the build alone takes
# longer than the targets; on many the suite's tests mostly wait on terminals, beside the
# targets' cores); their logs are shown in order once all have ended: all of a failed target's
# report, and of the others the coverage at the start (INITED) and at the end (DONE), the edges
# (cov) and features (ft) reached and the corpus, with the runs made and the new inputs found.
fuzz_names=()
fuzz_pids=()
fuzz_start() {
    local fuzzer name
    for fuzzer in "$fuzz_dir"/fuzz_*; do
        [ -x "$fuzzer" ] || continue
        name=$(basename "$fuzzer")
        run_fuzzer "$name" >"$fuzz_dir/$name.log" 2>&1 &
        fuzz_names+=("$name")
        fuzz_pids+=($!)
    done
}
fuzz_reports() {
    local i failed=0
    for i in "${!fuzz_names[@]}"; do
        echo "-- ${fuzz_names[i]}"
        if wait "${fuzz_pids[i]}"; then
            grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^Done |^stat::(number_of_executed_units|new_units_added)' \
                "$fuzz_dir/${fuzz_names[i]}.log"
        else
            cat "$fuzz_dir/${fuzz_names[i]}.log"
            failed=1
        fi
    done
    fuzz_pids=()
    return "$failed"
}
# A step that fails while the targets run does not leave them behind.
trap '[ ${#fuzz_pids[@]} -eq 0 ] || kill "${fuzz_pids[@]}" 2>/dev/null' EXIT

benchmark() {
    local bench
    for bench in build/gcc/bench/bench_*; do
        if [ -x "$bench" ]; then "$bench" --benchmark_min_time=0.05; fi
    done
    python3 bench/programs.py build/gcc
}

run_start=$EPOCHREALTIME
step "Release build (preset release), for the package test and the demo" release_build
export TESSALY_RELEASE_BUILD=$PWD/build/release
step "Build under AddressSanitizer + UndefinedBehaviorSanitizer, with the fuzz targets (clang++, preset asan)" \
    asan_build
step "Fuzz targets started, each for ${fuzz_seconds} s beside the g++ build and its suite" fuzz_start
step "Build (g++, preset gcc)" gcc_build
step "Test (g++, preset gcc)" cmake --workflow --preset gcc
step "Fuzz targets' reports" fuzz_reports
step "Test under AddressSanitizer + UndefinedBehaviorSanitizer (clang++, preset asan)" \
    cmake --workflow --preset asan
# The web page (preset web): one emscripten build, tested in headless Chromium against the
# Linux programs of the gcc build. Where emscripten, npm or Chromium cannot be installed the
# step is skipped with the reason, not failed.
web_page() {
    need_web_tools
    if (install_missing 3); then
        cmake --workflow --preset web
        NODE_PATH=build/web/web/npm/node_modules node bench/web_page.cjs build/web/tessaly.html build/gcc
    else
        echo "web: SKIPPED: emscripten, npm or Chromium could not be installed (see above)"
    fi
}
step "Build the web page and test it in headless Chromium (emscripten, preset web)" web_page
step "Benchmark (run once, figures printed, not judged)" benchmark

printf '\n==> Times\n'
printf '%s\n' "${times[@]}"
printf '%7s s  %s\n' "$(seconds_since "$run_start")" "in all"
ccache --print-stats | awk '/^(direct|preprocessed)_cache_hit/ { hits += $2 } /^cache_miss/ { misses = $2 }
    END { printf "(ccache: %d compiles from the cache, %d compiled)\n", hits, misses }'
printf '\n==> All checks passed\n'
