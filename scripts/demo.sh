#!/usr/bin/env bash
# Builds tessaly and brimlow (the release preset), and starts tessaly on a freshly made sample
# saved game. Says what it does, one line a step, with the time each step took.
# Usage: bash scripts/demo.sh        (F10 saves and ends; the sample is build/demo/sample.sav)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup-common.sh

need_build_tools
install_missing

sample=build/demo/sample.sav
log=build/demo/build.log
mkdir -p build/demo

# step "WHAT" COMMAND...: one line for the step, its time at the end; the command's output
# goes to the log, shown only when the command fails.
step() {
    local what=$1 start=$EPOCHREALTIME
    shift
    printf '%s... ' "$what"
    if ! "$@" >>"$log" 2>&1; then
        printf 'failed:\n'
        cat "$log" >&2
        exit 1
    fi
    printf 'done in %s s\n' "$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.1f", e - s }')"
}

: >"$log"
step "configuring the release build in build/release" cmake --preset release
step "building tessaly and brimlow" cmake --build --preset release --target tessaly brimlow mksave
step "making a sample saved game in $sample" build/release/tools/mksave "$sample"

# tessaly's screens need 80 x 24 (the map scrolls on fewer than 50 rows): on a smaller
# terminal it shows what fits and a notice.
if [ -t 0 ] && [ -t 1 ] && size=$(stty size 2>/dev/null); then
    read -r rows columns <<<"$size"
    if [ "$columns" -lt 80 ] || [ "$rows" -lt 24 ]; then
        echo "This terminal is $columns x $rows: tessaly needs 80 x 24, and shows only what fits,"
        echo "with a notice, until the window grows."
        read -r -p "Press Enter to start it anyway (Ctrl-C stops here)... "
    fi
fi
echo "starting tessaly on $sample (F10 saves and ends)"
exec build/release/editor/tessaly "$sample"
