#!/usr/bin/env bash
# Builds tessaly and brimlow, and starts tessaly on a freshly made sample saved game.
# Usage: bash scripts/demo.sh        (F10 saves and ends; the sample is build/demo/sample.sav)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup-common.sh

need cmake command -v cmake
need g++ command -v g++
install_missing

# A build folder of its own, without the tests: the demo needs no test framework.
cmake -S . -B build/demo "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSALY_TESTS=OFF -DTESSALY_BENCH=OFF >/dev/null
cmake --build build/demo --target tessaly brimlow mksave -j "$jobs" >/dev/null
build/demo/tools/mksave build/demo/sample.sav
exec build/demo/editor/tessaly build/demo/sample.sav
