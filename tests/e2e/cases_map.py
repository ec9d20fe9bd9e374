"""End-to-end cases of the map on terminals of every height: in tmux, which never resizes its
panes, and in a real xterm, with and without the window operations that let it grow to 50
rows. e2e.py runs them; the helpers come from there."""

import os
import shutil
import subprocess
import sys
import time

from term import Model, Skip, Terminal, TestFailure


def _e2e():
    """The runner's module (e2e.py, run as the main program), for its helpers."""
    return sys.modules.get("e2e") or sys.modules["__main__"]


def map_view(save, digits, top, rows):
    """The map on a terminal of `rows` rows: map rows `top` on above the status row."""
    e2e = _e2e()
    whole = e2e.map_screen(save, digits)
    view = Model(80, rows, bg=0)
    for r in range(1, rows):
        view.cells[r - 1] = list(whole.cells[top + r - 1])
    return e2e.both(e2e.rows_of(view, 1, rows - 1), e2e.is_map_status(top, top + rows - 2))


def empty_square(save):
    """A square no unit or city marks, neither in the file's grid nor on its row 0."""
    world = save.world()
    for y in range(49, 30, -1):
        for x in range(70, 40, -1):
            if world[x][y] == 0:
                return x, y
    raise TestFailure("the sample has no empty square to move a unit to")


def set_position(t, x, y, what):
    """In the form, focus on UNIT: x and y typed into their fields."""
    e2e = _e2e()
    t.keys("Tab", "Tab")
    t.wait_screen(e2e.focus_on(10), f"focus on X {what}")
    t.type(str(x))
    t.keys("Enter", "Tab")
    t.wait_screen(e2e.focus_on(12), f"focus on Y {what}")
    t.type(str(y))
    t.keys("Enter")


def open_first_unit(e2e, t, save, civ):
    """From the civ screen with civ - 1 highlighted: civ's unit list, then its first unit."""
    t.keys("Down", "Enter")
    t.wait_screen(e2e.unit_list_title(save, civ), f"civ {civ}'s unit list")
    t.keys("Enter")
    t.wait_screen(e2e.both(e2e.FORM, e2e.focus_on(6)), f"civ {civ}'s first unit")


def test_map_scrolls_at_80x25(ctx):
    """A pane of 80 x 25, which tmux does not let grow: the map shows rows 0 to 23 above its
    status row; Down, PgDn, Up, End and Home move the rows shown without leaving it; G keeps
    the rows with the digits; x leaves, and the grid the form's warning reads was rebuilt by
    the map (a unit moved before F6 marks its new square for another civ's unit)."""
    e2e = _e2e()
    game = os.path.join(ctx.tmp, "game.sav")
    save = e2e.make_sample(ctx, game)
    original = bytes(save.data)
    x, y = empty_square(save)
    with Terminal(ctx.tmp, 80, 25) as t:
        e2e.start_tessaly(ctx, t, game)
        t.wait_screen(e2e.civ_screen(save, 1).mismatches, "the civ selection screen")
        # Civ 2's first unit moves to the empty square: the grid of the load knows nothing of it.
        open_first_unit(e2e, t, save, 2)
        set_position(t, x, y, "of civ 2's unit")
        t.wait_screen(e2e.colour_at(14, 12, 15, 0, str(y)), "y entered, no warning")
        t.keys("Tab")
        t.wait_screen(e2e.focus_on(14), "focus on DONE")
        t.keys("Enter")
        t.wait_screen(e2e.unit_list_title(save, 2), "civ 2's unit list again")
        t.keys("F4")
        t.wait_screen(e2e.civ_screen(save, 2).mismatches, "the civ screen")
        moved = save.unit_at(save.live_slots(2)[0])
        save.data[moved + 0] = 32  # every unit opened in the form
        save.data[moved + 1], save.data[moved + 2] = x, y

        t.keys("F6")
        t.wait_screen(map_view(save, False, 0, 25), "map rows 0 to 23")
        for key, top in (("Down", 1), ("PageDown", 25), ("PageDown", 26), ("Up", 25),
                         ("End", 26), ("Home", 0), ("PageDown", 24), ("Down", 25),
                         ("Down", 26), ("Down", 26)):
            t.keys(key)
            t.wait_screen(map_view(save, False, top, 25), f"map rows {top} on after {key}")
        t.keys("G")
        t.wait_screen(map_view(save, True, 26, 25), "the digits over the same rows")
        t.keys("x")
        t.wait_screen(e2e.civ_screen(save, 2).mismatches, "the civ screen after x")

        # Civ 3's first unit onto the same square: the rebuilt grid has civ 2 there.
        open_first_unit(e2e, t, save, 3)
        set_position(t, x, y, "of civ 3's unit")
        t.wait_screen(e2e.colour_at(14, 18, 15, 0, "** POSITION MAY BE OCCUPIED BY ANOTHER CIV **"),
                      "the occupancy warning from the rebuilt grid")
        # With changes made, a second Ctrl-C ends the edit.
        e2e.end_with(t, ["C-c", "C-c"], 130, "after Ctrl-C twice")
    e2e.expect_file(game, original, "after Ctrl-C")


def test_map_keys_leave_at_80x50(ctx):
    """On 80 x 50 the whole map shows and every key but G leaves it, the scroll keys too."""
    e2e = _e2e()
    game = os.path.join(ctx.tmp, "game.sav")
    save = e2e.make_sample(ctx, game)
    with Terminal(ctx.tmp, 80, 50) as t:
        e2e.start_tessaly(ctx, t, game)
        civ_screen = e2e.rows_of(e2e.civ_screen(save, 1), 1, 25)
        t.wait_screen(civ_screen, "the civ selection screen")
        for key in ("Down", "PageDown", "Up", "Home", "End", "PageUp"):
            t.keys("F6")
            t.wait_screen(e2e.map_screen(save, False).mismatches, f"the whole map before {key}")
            t.keys(key)
            t.wait_screen(civ_screen, f"the civ screen, civ 1 highlighted, after {key}")
        e2e.end_with(t, ["F10"], 0, "after F10")
    e2e.expect_file(game, save.written_back(), "after F10")


# ---------------------------------------------------------------------------------------------
# A real xterm under Xvfb, read back through its own screen dump (the print action, plain text)

XTERM_PACKAGES = ["xterm", "xvfb", "xdotool", "xfonts-base"]


def need_xterm():
    """Installs what the xterm case needs when it can (as root), else skips."""
    missing = [tool for tool in ("xterm", "Xvfb", "xdotool") if shutil.which(tool) is None]
    if not missing and os.path.isdir("/usr/share/fonts/X11/misc"):
        return
    if os.geteuid() == 0 and shutil.which("apt-get"):
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        done = subprocess.run(["apt-get", "install", "-y", "-q", *XTERM_PACKAGES], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        if done != 0:
            subprocess.run(["apt-get", "update", "-q"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            subprocess.run(["apt-get", "install", "-y", "-q", *XTERM_PACKAGES], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    missing = [tool for tool in ("xterm", "Xvfb", "xdotool") if shutil.which(tool) is None]
    if missing:
        raise Skip(f"{', '.join(missing)} missing: sudo apt-get install {' '.join(XTERM_PACKAGES)}")


class XtermEnded(TestFailure):
    """xterm ended before it showed its window, as it could not open the display."""


class Xterm:
    """tessaly in an xterm of 80 x 24 (or `size`) on a virtual X display. `window_ops` is
    xterm's allowWindowOps: off as Debian ships it, on to let the program ask for 50 rows;
    `options` go on xterm's command line, and the variables named in `unset` are not passed."""

    # An xterm that ends before it shows a window, with the display up a moment before
    # ("Can't open display", seen now and then on a busy machine), is started again, on a
    # display of its own, this many times in all.
    STARTS = 2

    def __init__(self, ctx, game, window_ops, size="80x24", options=(), unset=()):
        self.dir = os.path.join(ctx.tmp, f"xterm-{int(window_ops)}-{size}")
        os.makedirs(self.dir)
        self.dump = os.path.join(self.dir, "dump.txt")
        for start in range(1, self.STARTS + 1):
            # Xvfb picks a free display and writes its number to the pipe.
            read_end, write_end = os.pipe()
            self.xvfb_log = os.path.join(self.dir, f"xvfb-{start}.log")
            with open(self.xvfb_log, "w") as log:
                self.procs = [subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen",
                                                "0", "1280x1024x24", "-nolisten", "tcp"],
                                               pass_fds=[write_end], stdout=subprocess.DEVNULL,
                                               stderr=log)]
            os.close(write_end)
            try:
                self._start(ctx, game, window_ops, size, options, unset, read_end, start)
                return
            except XtermEnded as e:
                self.close()
                if start == self.STARTS:
                    raise
                print(f"note: {e}; starting it again", file=sys.stderr)
            except BaseException:
                self.close()  # nothing left running when it does not start
                raise

    def _start(self, ctx, game, window_ops, size, options, unset, read_end, start):
        with os.fdopen(read_end) as f:
            display = f.readline().strip()
        if not display:
            raise TestFailure("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=f":{display}")
        for name in unset:
            self.env.pop(name, None)
        self._wait(lambda: subprocess.run(["xdotool", "getmouselocation"], env=self.env,
                                          capture_output=True).returncode == 0, "the X display")
        resources = [
            f"XTerm*allowWindowOps: {'true' if window_ops else 'false'}",
            f"XTerm*printerCommand: cat > {self.dump}",
            "XTerm*printAttributes: 0",
            "XTerm*VT100.translations: #override Ctrl Shift <Key>P: print()",
        ]
        argv = ["xterm", "-geometry", size, "-title", "tessaly-e2e", *options]
        for r in resources:
            argv += ["-xrm", r]
        argv += ["-e", ctx.tessaly, game]
        log_name = os.path.join(self.dir, f"xterm-{start}.log")
        with open(log_name, "w") as log:
            self.procs.append(subprocess.Popen(argv, env=self.env, stdout=log,
                                               stderr=subprocess.STDOUT))
        try:
            self.window = self._wait(self._find_window, "the xterm window",
                                     ended=lambda: self.procs[-1].poll() is not None)
        except TestFailure:
            status = self.procs[-1].poll()
            with open(log_name, errors="replace") as log:
                said = log.read().strip()
            with open(self.xvfb_log, errors="replace") as log:
                xvfb_said = log.read().strip()
            xvfb = self.procs[0].poll()
            state = "still running" if status is None else f"ended with status {status}"
            message = (f"no xterm window (start {start} of {self.STARTS}): xterm {state}" +
                       (f": {said}" if said else "") +
                       f"; Xvfb on :{display} " +
                       ("still running" if xvfb is None else f"ended with status {xvfb}") +
                       (f": {xvfb_said}" if xvfb_said else ""))
            # Only an xterm that could not reach the display is started again: one that ended
            # after it started tessaly says what went wrong, at once.
            no_display = status is not None and "Can't open display" in said
            raise (XtermEnded if no_display else TestFailure)(message)

    def _find_window(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "tessaly-e2e"],
                               env=self.env, capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    # Generous: on two busy cores an xterm and a sanitized tessaly take long to start, and only
    # a failure waits the whole time.
    def _wait(self, condition, what, timeout=60.0, ended=lambda: False):
        """Waits for `condition`, no longer than `timeout`, nor once `ended` is true."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            result = condition()
            if result:
                return result
            if ended():
                raise TestFailure(f"{what} never came")
            time.sleep(0.1)
        raise TestFailure(f"timed out waiting for {what}")

    def key(self, name):
        # No window manager: a key goes where the input focus is, put on xterm's window first.
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window, "key", name],
                       env=self.env, check=True, capture_output=True)

    def lines(self):
        """xterm's own dump of what it shows, one line a row, trailing blanks dropped."""
        if os.path.exists(self.dump):
            os.remove(self.dump)
        self.key("ctrl+shift+p")
        self._wait(lambda: os.path.exists(self.dump) and os.path.getsize(self.dump) > 0,
                   "xterm's screen dump", timeout=30.0)
        time.sleep(0.2)  # the printer command may still be writing
        with open(self.dump, encoding="utf-8", errors="replace") as f:
            return [line.rstrip() for line in f.read().split("\n")]

    def wait_lines(self, check, what, timeout=15.0):
        deadline = time.monotonic() + timeout
        while True:
            lines = self.lines()
            verdict = check(lines)
            if verdict is True:
                return lines
            if time.monotonic() > deadline:
                shown = "\n".join(f"{i + 1:2}|{line}" for i, line in enumerate(lines))
                raise TestFailure(f"timed out waiting for {what}: {verdict}\n{shown}")
            time.sleep(0.3)

    def close(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()


def map_lines(save, top, count):
    """The map rows from `top`, as text with the trailing blanks dropped."""
    e2e = _e2e()
    model = e2e.map_screen(save, False)
    return [("".join(cell[0] for cell in model.cells[r])).rstrip()
            for r in range(top, top + count)]


def test_map_in_xterm(ctx):
    """Debian's xterm at 80 x 24 as it ships (allowWindowOps off): the civ screen, then F6
    shows map rows 0 to 22 above the status row and Down scrolls them; with allowWindowOps on
    the window grows to 50 rows for the whole map. Read from xterm's own screen dump."""
    e2e = _e2e()
    need_xterm()
    for window_ops in (False, True):
        game = os.path.join(ctx.tmp, f"game-{int(window_ops)}.sav")
        save = e2e.make_sample(ctx, game)
        x = Xterm(ctx, game, window_ops)
        try:
            civ = [("".join(c[0] for c in row)).rstrip() for row in e2e.civ_screen(save, 1).cells]
            x.wait_lines(lambda lines: True if lines[:23] == civ[:23] else "not the civ screen",
                         "the civ screen")
            x.key("F6")
            if not window_ops:
                def scrolled(top):
                    def check(lines):
                        if lines[:23] != map_lines(save, top, 23):
                            return f"not map rows {top} on"
                        if not lines[23].startswith(f"Map rows {top} to {top + 22} "):
                            return f"status row {lines[23]!r}"
                        return True
                    return check
                x.wait_lines(scrolled(0), "map rows 0 to 22 and the status row")
                x.key("Down")
                x.wait_lines(scrolled(1), "map rows 1 to 23 after Down")
            else:
                whole = map_lines(save, 0, 50)
                x.wait_lines(lambda lines: True if lines[:50] == whole else
                             f"{len(lines)} lines, not the whole map", "the whole map, 50 rows")
            x.key("F10")
            x._wait(lambda: x.procs[-1].poll() is not None, "tessaly and xterm to end")
        finally:
            x.close()
        e2e.expect_file(game, save.written_back(), f"after F10 (allowWindowOps {window_ops})")


# ---------------------------------------------------------------------------------------------
# tessaly on a bare pseudo-terminal: an xterm-like terminal that refuses window operations
# (it answers neither the request for 50 rows nor any query), its output read as it comes

F6, ESCAPE, CTRL_C = b"\x1b[17~", b"\x1b", b"\x03"
GROW_REQUEST, GIVE_BACK = b"\x1b[8;50;80t", b"\x1b[8;25;80t"
STATUS_ROW = b"Map rows 0 to 23 "


class Pty:
    """tessaly on a pty of 80 x 25 with TERM=xterm-256color, outside tmux and screen."""

    def __init__(self, tessaly, game):
        import pty
        env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "STY", "COLORTERM")}
        env["TERM"] = "xterm-256color"
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            self._size(80, 25)
            os.execve(tessaly, [tessaly, game], env)
        self._size(80, 25)
        self.out = b""

    def _size(self, columns, rows):
        import fcntl
        import struct
        import termios
        fd = 0 if self.pid == 0 else self.fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def resize(self, columns, rows):
        self._size(columns, rows)  # the kernel sends the program SIGWINCH

    def write(self, data):
        os.write(self.fd, data)
        return time.monotonic()

    def read_until(self, marker, start=0, timeout=10.0):
        """Reads until `marker` has come after offset `start`: its offset and the time it came."""
        import select
        deadline = time.monotonic() + timeout
        while self.out.find(marker, start) < 0:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise TestFailure(f"timed out waiting for {marker!r}: {self.out[start:]!r}")
            try:
                self.out += os.read(self.fd, 65536)
            except OSError:
                raise TestFailure(f"the terminal closed before {marker!r}: {self.out[start:]!r}")
        return self.out.find(marker, start), time.monotonic()

    def quiet(self, for_seconds=0.3):
        """Reads until nothing more comes for a while."""
        import select
        while select.select([self.fd], [], [], for_seconds)[0]:
            try:
                self.out += os.read(self.fd, 65536)
            except OSError:
                return

    def end(self):
        self.write(CTRL_C)
        self.quiet()
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)


def test_map_first_f6_at_once(ctx):
    """The first F6 on an xterm-like 80 x 25 terminal that ignores the request for 50 rows: the
    request is sent and the map's first rows show at once above the status row, with no
    answer to wait for; when the window grows later, the whole map is drawn again and the
    status row is gone. A lone Escape then leaves the map (and gives the old size back)."""
    e2e = _e2e()
    game = os.path.join(ctx.tmp, "game.sav")
    e2e.make_sample(ctx, game)
    p = Pty(ctx.tessaly, game)
    try:
        p.read_until(b"KALDERON TROOP DEPLOYMENT EDITOR")
        p.quiet()
        start = len(p.out)
        p.write(F6)
        asked, _ = p.read_until(GROW_REQUEST, start)
        p.read_until(STATUS_ROW, asked)
        p.quiet()
        grown = len(p.out)
        p.resize(80, 50)
        repaint, _ = p.read_until(b"\x1b[2J", grown)
        p.quiet()
        if p.out.find(b"Map rows", repaint) >= 0:
            raise TestFailure(f"the status row after the window grew: {p.out[repaint:]!r}")
        left = len(p.out)
        p.write(ESCAPE)
        p.read_until(GIVE_BACK, left)
        p.resize(80, 25)
        p.read_until(b"KALDERON TROOP DEPLOYMENT EDITOR", left)
    finally:
        status = p.end()
    if status != 130:
        raise TestFailure(f"exit status {status} after Ctrl-C, expected 130")


def measure(tessaly, game, runs):
    """The latencies a user feels: from F6 to the map's first rows on the first F6, and from a
    lone Escape byte to the first byte of the frame that leaves the map. Medians in ms."""
    f6, escape = [], []
    for _ in range(runs):
        p = Pty(tessaly, game)
        p.read_until(b"KALDERON TROOP DEPLOYMENT EDITOR")
        p.quiet()
        start = len(p.out)
        sent = p.write(F6)
        _, shown = p.read_until(STATUS_ROW, start)
        f6.append(shown - sent)
        p.quiet()
        start = len(p.out)
        sent = p.write(ESCAPE)
        _, left = p.read_until(b"\x1b", start)
        escape.append(left - sent)
        p.quiet()
        p.end()
    median = lambda xs: sorted(xs)[len(xs) // 2] * 1000
    return median(f6), median(escape)


TESTS = {
    "tessaly.map_scrolls_at_80x25": test_map_scrolls_at_80x25,
    "tessaly.map_keys_leave_at_80x50": test_map_keys_leave_at_80x50,
    "tessaly.map_in_xterm": test_map_in_xterm,
    "tessaly.map_first_f6_at_once": test_map_first_f6_at_once,
}


if __name__ == "__main__":
    # cases_map.py TESSALY GAME [RUNS]: the latencies above, for the README.
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    first_f6, lone_escape = measure(sys.argv[1], sys.argv[2], runs)
    print(f"first F6 to the map's rows: {first_f6:.1f} ms; lone Escape to leaving: "
          f"{lone_escape:.1f} ms (median of {runs})")
