#!/usr/bin/env bash
# Runs scripts/screenshots.sh on the given programs into a scratch folder and checks that
# every picture is made, is a PNG image, and shows something none of the others shows. The
# pictures are not compared with the committed ones: fonts differ between machines.
#
# usage: screenshots_test.sh SOURCE_DIR TESSALY MKSAVE
# Exit status: 0 passed, 1 failed, 77 skipped (the X tools are missing).

set -u
source_dir=$1
pictures="civ-selection unit-list unit-form type-chooser map map-digits"

out=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-shots-test.XXXXXX") || exit 1
trap 'rm -rf "$out"' EXIT

TESSALY=$2 MKSAVE=$3 bash "$source_dir/scripts/screenshots.sh" "$out"
status=$?
[ "$status" -eq 77 ] && exit 77
[ "$status" -eq 0 ] || { echo "FAIL: screenshots.sh ended with $status"; exit 1; }

failures=0
declare -A seen
for name in $pictures; do
    file=$out/$name.png
    if ! sig=$(identify -format '%m %#' "$file" 2>/dev/null) || [ "${sig%% *}" != PNG ]; then
        echo "FAIL: $name.png is missing or no PNG image"
        failures=$((failures + 1))
        continue
    fi
    if [ -n "${seen[$sig]:-}" ]; then
        echo "FAIL: $name.png shows the same pixels as ${seen[$sig]}.png"
        failures=$((failures + 1))
    fi
    seen[$sig]=$name
done
extra=$(cd "$out" && ls | grep -vxF -f <(for n in $pictures; do echo "$n.png"; done))
[ -z "$extra" ] || { echo "FAIL: unexpected files: $extra"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || exit 1
echo "passed: $pictures"
