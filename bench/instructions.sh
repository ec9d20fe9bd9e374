#!/usr/bin/env bash
# Instructions per keystroke (callgrind), each case's counted keys alone, and the ratio to the
# civ-list highlight move of the same run.
#   bash bench/instructions.sh [BUILD_DIR] [CASE...]      (BUILD_DIR: build/gcc)
#   COLOURS=16|256|24bit picks the colour form (256 by default, as for xterm-256color).
set -euo pipefail
build=${1:-build/gcc}
shift || true
program=$build/bench/bench_keystrokes
if ! command -v valgrind >/dev/null; then
    echo "valgrind is missing: apt-get install valgrind" >&2
    exit 77
fi
[ -x "$program" ] || { echo "$program is not built" >&2; exit 1; }
cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
    mapfile -t cases < <("$program" --keys 1 | awk '{print $1}')
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
base=
printf '%-26s %12s %10s %8s\n' case instructions bytes ratio
for name in civ_list_highlight_move "${cases[@]}"; do
    line=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/$name" \
        "$program" --keys 600 --colours "${COLOURS:-256}" "$name" 2>/dev/null)
    keys=$(awk '{print $3}' <<<"$line")
    bytes=$(awk '{print $5}' <<<"$line")
    total=$(awk '/^totals:/ {print $2}' "$out/$name")
    per_key=$((total / keys))
    [ -n "$base" ] || { base=$per_key; continue; }
    ratio=$(awk -v a="$per_key" -v b="$base" 'BEGIN {printf "%.2f", a / b}')
    printf '%-26s %12d %10s %8s\n' "$name" "$per_key" "$bytes" "$ratio"
done
