#!/usr/bin/env bash
# Builds tessaly and brimlow, and starts tessaly on a freshly made sample saved game.
# Usage: bash scripts/demo.sh        (F10 saves and ends; the sample is build/demo/sample.sav)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup-common.sh

need cmake command -v cmake
need g++ command -v g++
install_missing

cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tessaly brimlow mksave -j "$jobs" >/dev/null
mkdir -p build/demo
build/tools/mksave build/demo/sample.sav
exec build/editor/tessaly build/demo/sample.sav
