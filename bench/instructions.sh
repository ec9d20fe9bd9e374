#!/usr/bin/env bash
# Instructions per keystroke (callgrind), each case's counted keys alone, beside the case's
# goal, and the ratio to the civ-list highlight move of the same run; bytes per keystroke
# beside what the renderer sent before it priced its ways (xterm-256color, 16 colours).
#   bash bench/instructions.sh [BUILD_DIR] [CASE...]      (BUILD_DIR: build/gcc)
#   COLOURS=16|256|24bit picks the colour form (16 by default, the form of the figures before).
# Exits 1 when a case sends more bytes than it did then (compared in the 16-colour form only).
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

# The most instructions a key may take: a screen switch 110,000, and these.
declare -A goal=(
    [civ_list_highlight_move]=6000 [unit_list_scroll]=35000 [map_scroll_at_80x25]=30000
    [map_with_digits]=120000
)
switches=(open_unit_list open_unit_list_full leave_unit_list open_form open_form_full close_form
    open_type_chooser leave_type_chooser open_city_chooser leave_city_chooser map_without_digits
    leave_map map_at_80x25)
for name in "${switches[@]}"; do goal[$name]=110000; done
# Bytes per key before the ways were priced.
declare -A bytes_before=(
    [civ_list_highlight_move]=39.0 [civ_list_unchanged_frame]=0.0 [unit_list_move]=94.0
    [unit_list_scroll]=120.3 [unit_form_tab]=28.8 [open_unit_list]=449.0
    [open_unit_list_full]=745.0 [leave_unit_list]=275.0 [open_form]=181.0
    [open_form_full]=179.0 [close_form]=753.0 [open_type_chooser]=255.0
    [leave_type_chooser]=101.0 [open_city_chooser]=168.0 [leave_city_chooser]=83.0
    [map_without_digits]=1184.0 [map_with_digits]=4471.0 [leave_map]=270.0
    [map_scroll_at_80x25]=85.5 [map_at_80x25]=639.0
)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
base=
status=0
printf '%-26s %12s %8s %5s %10s %8s %8s\n' case instructions goal met bytes before ratio
done_cases=" "
for name in civ_list_highlight_move "${cases[@]}"; do
    [[ $done_cases != *" $name "* ]] || continue
    done_cases+="$name "
    line=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/$name" \
        "$program" --keys 600 --colours "${COLOURS:-16}" "$name" 2>/dev/null)
    keys=$(awk '{print $3}' <<<"$line")
    bytes=$(awk '{print $5}' <<<"$line")
    total=$(awk '/^totals:/ {print $2}' "$out/$name")
    per_key=$((total / keys))
    [ -n "$base" ] || base=$per_key
    target=${goal[$name]:-}
    met=-
    [ -z "$target" ] || { [ "$per_key" -le "$target" ] && met=yes || met=no; }
    before=${bytes_before[$name]:--}
    if [ "$before" != - ] && awk -v a="$bytes" -v b="$before" 'BEGIN {exit !(a > b)}'; then
        before="$before (more now)"
        status=1
    fi
    ratio=$(awk -v a="$per_key" -v b="$base" 'BEGIN {printf "%.2f", a / b}')
    printf '%-26s %12d %8s %5s %10s %8s %8s\n' "$name" "$per_key" "${target:--}" "$met" \
        "$bytes" "$before" "$ratio"
done
exit $status
