#!/usr/bin/env bash
# Pictures of tessaly's screens for the README: the real program in a real xterm under Xvfb
# on the sample saved game, driven by key presses, each screen captured as a PNG image.
# Whoever changes a screen runs it again and commits the new pictures.
#
# Usage: bash scripts/screenshots.sh [OUTDIR]     (docs/ by default)
#   TESSALY=PROGRAM MKSAVE=PROGRAM pick the programs; otherwise the release preset builds them.
# Exit status: 0 every picture made, 1 a step failed, 77 the X tools are missing and cannot
# be installed here (the apt-get line is printed).
#
# The xterm starts at 80 x 25 and may be resized by the program (allowWindowOps), so the map
# gets its 50 rows the way it does in a user's xterm that allows the request. The colours are
# what a default xterm shows: TERM=xterm and no COLORTERM, the PC palette as the nearest
# entries of the 256-colour palette.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup-common.sh

outdir=${1:-docs}

need_screenshot_tools
install_missing 77

if [ -z "${TESSALY:-}" ] || [ -z "${MKSAVE:-}" ]; then
    need_build_tools
    install_missing
    cmake --preset release >/dev/null
    cmake --build --preset release --target tessaly mksave >/dev/null
    TESSALY=build/release/editor/tessaly
    MKSAVE=build/release/tools/mksave
fi
TESSALY=$(realpath "$TESSALY")
mkdir -p "$outdir"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-shots.XXXXXX")
xvfb_pid=
xterm_pid=
cleanup() {
    [ -n "$xterm_pid" ] && kill "$xterm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

die() {
    echo "screenshots: $*" >&2
    exit 1
}

# A display of its own: Xvfb picks a free number and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || die "Xvfb did not start: $(cat "$scratch/xvfb.log")"
    sleep 0.1
done
[ -s "$scratch/display" ] || die "Xvfb gave no display number"
export DISPLAY=:$(cat "$scratch/display")

"$MKSAVE" "$scratch/sample.sav"

# The program waits for a first Return, so that the blank window is captured before it draws.
export LANG=C.UTF-8
unset COLORTERM TESSALY_COLOURS
xterm -name tessalyshot -u8 +sb -geometry 80x25 \
    -fn '-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso10646-1' \
    -xrm '*allowWindowOps: true' \
    -e sh -c 'stty -echo; read -r _; TERM=xterm exec "$0" "$1"' "$TESSALY" "$scratch/sample.sav" \
    >"$scratch/xterm.log" 2>&1 &
xterm_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --classname tessalyshot | head -n 1) ||
    die "the xterm window did not appear: $(cat "$scratch/xterm.log")"
# With no window manager the focus is set directly; a window only just mapped may refuse it
# for a moment on a busy machine.
focused=
for _ in $(seq 50); do
    if xdotool windowfocus --sync "$window" 2>/dev/null; then
        focused=1
        break
    fi
    sleep 0.1
done
[ -n "$focused" ] || die "the xterm window would not take the focus"

# signature FILE: the pixels' checksum, which ignores how the PNG is encoded.
signature() { identify -format '%#' "$1"; }

# capture NAME: waits until the window shows something other than the last capture and holds
# still for three looks in a row (0.4 s), then keeps it as NAME.png.
last=
capture() {
    local name=$1 shot=$scratch/shot.png previous= now same=0
    for _ in $(seq 150); do
        sleep 0.2
        import -window "$window" "$shot" 2>/dev/null || continue
        now=$(signature "$shot")
        if [ "$now" = "$previous" ]; then same=$((same + 1)); else same=0; fi
        previous=$now
        if [ "$now" != "$last" ] && [ "$same" -ge 2 ]; then
            last=$now
            [ "$name" = - ] || cp "$shot" "$outdir/$name.png"
            return 0
        fi
    done
    die "the screen for $name did not come (or did not settle) within 30 s"
}

capture - # the blank window
xdotool key Return
capture civ-selection
xdotool key Return
capture unit-list
xdotool key Return
capture unit-form
xdotool key Return
capture type-chooser
# Take the highlighted type, close the form on DONE, leave the list, show the map.
xdotool key Return Tab Tab Tab Tab Return F4 F6
capture map
xdotool key G
capture map-digits
xdotool key F10

# The map has its 50 rows only if the xterm followed the program's request.
height() { identify -format '%h' "$outdir/$1.png"; }
[ "$(height map)" -gt $(($(height civ-selection) * 3 / 2)) ] ||
    die "the map was captured at $(height map) pixels high: the xterm did not grow to 50 rows"

wait "$xterm_pid" || true
xterm_pid=
echo "pictures in $outdir: civ-selection unit-list unit-form type-chooser map map-digits"
