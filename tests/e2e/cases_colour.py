"""End-to-end cases of the colours a default terminal shows: tessaly in a real xterm under Xvfb
with TERM=xterm and no COLORTERM, every cell of the civ screen, a unit form and the whole map
read from the pixels of a capture of xterm's window and held against the PC colour the cell
must have; and --map --color in the same colour form. e2e.py runs them."""

import os
import re
import shutil
import subprocess
import sys
import time

import cases_map
from term import Model, Screen, Skip, Terminal, TestFailure, near, rgb_of

# A bitmap font with every CP437 glyph: no smoothing, so that every pixel of a cell is either
# its text colour or its background.
FONT = "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso10646-1"
BLANKS = (" ", "\u00a0")


def _e2e():
    """The runner's module (e2e.py, run as the main program), for its helpers."""
    return sys.modules.get("e2e") or sys.modules["__main__"]


def need_import():
    """ImageMagick's import, which captures a window; installed when it can be (as root)."""
    if shutil.which("import") is None and os.geteuid() == 0 and shutil.which("apt-get"):
        subprocess.run(["apt-get", "install", "-y", "-q", "imagemagick"],
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if shutil.which("import") is None:
        raise Skip("import missing: sudo apt-get install imagemagick")


def window_pixels(x):
    """The xterm window's pixels: (width, height, RGB bytes row by row)."""
    ppm = subprocess.run(["import", "-window", x.window, "-depth", "8", "ppm:-"], env=x.env,
                         capture_output=True, check=True).stdout
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    if not m:
        raise TestFailure("the window capture is not an 8-bit PPM image")
    return int(m.group(1)), int(m.group(2)), ppm[m.end():]


def colour_faults(pixels, expected, rows, skip=()):
    """The cells among the first `rows` of `expected` (rows of (glyph, fg, bg)) whose pixels
    are not within 10 of their colours in each channel: a blank all background, any other
    glyph its text colour and background only, the text colour somewhere."""
    width, height, data = pixels
    cw, ch = width // 80, height // len(expected)
    if cw * 80 != width or ch * len(expected) != height:
        return [f"a window of {width} x {height} pixels is no grid of 80 x {len(expected)}"]
    faults = []
    for r in range(rows):
        for c in range(80):
            glyph, fg, bg = expected[r][c]
            if (c + 1, r + 1) in skip:
                continue
            seen = set()
            for y in range(r * ch, (r + 1) * ch):
                at = 3 * (y * width + c * cw)
                seen.update(tuple(data[i:i + 3]) for i in range(at, at + 3 * cw, 3))
            blank = glyph in BLANKS
            wrong = [p for p in seen
                     if not near(p, rgb_of(bg)) and (blank or not near(p, rgb_of(fg)))]
            if wrong or (not blank and not any(near(p, rgb_of(fg)) for p in seen)):
                faults.append(f"({c + 1},{r + 1}) {glyph!r} {fg}/{bg}: shows "
                              + ", ".join(f"#{p[0]:02x}{p[1]:02x}{p[2]:02x}" for p in seen))
    return faults


def wait_colours(x, expected, rows, what, skip=(), timeout=15.0):
    """Waits until xterm's text is the expected one, then until its pixels show its colours."""
    text = [("".join(cell[0] for cell in row)).rstrip() for row in expected[:rows]]
    x.wait_lines(lambda lines: True if lines[:rows] == text else f"not {what}", what, timeout)
    deadline = time.monotonic() + timeout
    while True:
        faults = colour_faults(window_pixels(x), expected, rows, skip)
        if not faults:
            return
        if time.monotonic() > deadline:
            raise TestFailure(f"{what} in the wrong colours ({len(faults)} cells):\n"
                              + "\n".join(faults[:20]))
        time.sleep(0.3)


def grid(screen_or_model, rows):
    """Rows of (glyph, fg, bg) of a model, or of a screen read back in PC colours."""
    if isinstance(screen_or_model, Model):
        return screen_or_model.cells[:rows]
    return [[(cell.ch, *cell.colours()) for cell in screen_or_model.rows[r]] for r in range(rows)]


def form_in_tmux(ctx, game, save):
    """The first unit's form of civ 1 as tmux shows it in the exact palette, and the cell of
    the cursor when it is shown."""
    e2e = _e2e()
    with Terminal(ctx.tmp, 80, 50) as t:
        e2e.start_tessaly(ctx, t, game, {"TESSALY_COLOURS": "24bit"})
        t.wait_screen(lambda s: True if s.find("SELECT CIV") else "no civ screen", "civ screen")
        t.keys("Enter")
        t.wait_screen(e2e.unit_list_title(save, 1), "civ 1's unit list")
        t.keys("Enter")
        screen = t.wait_screen(e2e.both(e2e.FORM, e2e.focus_on(6)), "the form, focus on UNIT")
        flag, cx, cy = t.pane_format("#{cursor_flag} #{cursor_x} #{cursor_y}").split()
        cursor = {(int(cx) + 1, int(cy) + 1)} if flag == "1" else set()
        t.keys("C-c")
        t.wait_exit()
    return screen, cursor


def test_pc_palette_in_xterm(ctx):
    """A default xterm (TERM=xterm, no COLORTERM) shows the PC palette within 10 in each
    channel: the civ screen, a unit form and the whole map, from the pixels."""
    e2e = _e2e()
    cases_map.need_xterm()
    need_import()
    game = os.path.join(ctx.tmp, "game.sav")
    save = e2e.make_sample(ctx, game)
    form, cursor = form_in_tmux(ctx, game, save)
    x = cases_map.Xterm(ctx, game, False, size="80x50",
                        options=["-tn", "xterm", "-b", "0", "-fn", FONT, "+sb"],
                        unset=("COLORTERM", "TESSALY_COLOURS"))
    try:
        wait_colours(x, grid(e2e.civ_screen(save, 1, rows=50), 50), 25, "the civ screen")
        x.key("Return")
        x.key("Return")
        wait_colours(x, grid(form, 50), 25, "the form", skip=cursor)
        for key in ("Tab", "Tab", "Tab", "Tab", "Return", "F4", "F6"):
            x.key(key)
        whole = grid(e2e.map_screen(save, False), 50)
        # The bottom-right square is never drawn: the terminal's own there.
        wait_colours(x, whole, 50, "the map", skip={(80, 50)})
        x.key("F10")
        x._wait(lambda: x.procs[-1].poll() is not None, "tessaly and xterm to end")
    finally:
        x.close()


def shown_as(cell, want):
    """A cell of text shows the model's glyph, and a mark in its colour."""
    glyph, fg, _ = want
    return cell.ch == glyph and (glyph in BLANKS or cell.colours()[0] == fg)


def test_map_colours(ctx):
    """--map --color chooses its colour form as the screens do: the 256-colour palette's
    entries for TERM=xterm, the exact palette with COLORTERM=truecolor, the sixteen on a dumb
    terminal; in each the marks read back in their civs' colours."""
    e2e = _e2e()
    game = os.path.join(ctx.tmp, "game.sav")
    save = e2e.make_sample(ctx, game)
    model = e2e.map_screen(save, False)
    base = {k: v for k, v in os.environ.items()
            if k not in ("COLORTERM", "TESSALY_COLOURS", "TMUX", "VTE_VERSION",
                         "KONSOLE_VERSION")}
    for name, env, form in (("TERM=xterm", {"TERM": "xterm"}, rb"\x1b\[38;5;\d+m"),
                            ("COLORTERM=truecolor", {"TERM": "xterm", "COLORTERM": "truecolor"},
                             rb"\x1b\[38;2;\d+;\d+;\d+m"),
                            ("TERM=dumb", {"TERM": "dumb"}, rb"\x1b\[(3|9)[0-7]m"),
                            ("TESSALY_COLOURS=16", {"TERM": "xterm", "TESSALY_COLOURS": "16"},
                             rb"\x1b\[(3|9)[0-7]m")):
        out = subprocess.run([ctx.tessaly, "--map", "--color=always", game],
                             env=dict(base, **env), capture_output=True, check=True).stdout
        sgr = re.findall(rb"\x1b\[[0-9;]*m", out)
        if not sgr or any(s != b"\x1b[0m" and not re.fullmatch(form, s) for s in sgr):
            raise TestFailure(f"--map --color with {name}: colours {sorted(set(sgr))}")
        screen = Screen(out.decode(), 80, 50)
        # The bottom-right square shows its mark here, though the screen never draws it.
        wrong = [f"({c},{r})" for r in range(1, 51) for c in range(1, 81)
                 if (c, r) != (80, 50) and not shown_as(screen.cell(c, r),
                                                        model.cells[r - 1][c - 1])]
        if wrong:
            raise TestFailure(f"--map --color with {name}: marks not as the map shows them at "
                              + ", ".join(wrong[:10]))

TESTS = {
    "colour.pc_palette_in_xterm": test_pc_palette_in_xterm,
    "colour.map_colours": test_map_colours,
}
