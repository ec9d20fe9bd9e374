"""A real terminal for the end-to-end tests: a program run in tmux, keys typed into it by
name, and the screen read back cell by cell with its colours.

Two private tmux servers per terminal. The program runs in a pane of the first. A client of the
first server is attached inside a pane of the second and draws what a person would see. The
second server's capture is the screen we check: tmux's own capture leaves out the cells after a
row's last character when they were only erased (in whatever background colour), while a client
drawing on a terminal without erase-in-background writes every cell, so the viewer's capture
holds every cell's colour. State of the program's terminal (alternate screen, cursor, the tty's
modes) is asked of the first server and its pane.
"""

import os
import re
import shlex
import shutil
import subprocess
import time
import uuid

SKIP = 77

# ANSI colour order to PC palette order: ANSI 1 red is PC 4, ANSI 3 yellow is PC 6 (brown)...
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]

VGA_RGB = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
           0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]


def palette256_rgb(n):
    """An entry of the 256-colour palette from 16 on as a terminal shows it: the 6 x 6 x 6
    cube, then 24 greys."""
    if n >= 232:
        grey = 8 + 10 * (n - 232)
        return (grey, grey, grey)
    levels = (0, 95, 135, 175, 215, 255)
    n -= 16
    return (levels[n // 36], levels[n // 6 % 6], levels[n % 6])


def rgb_of(pc):
    """A PC colour as (red, green, blue)."""
    v = VGA_RGB[pc]
    return (v >> 16, (v >> 8) & 0xFF, v & 0xFF)


def near(a, b, within=10):
    return all(abs(x - y) <= within for x, y in zip(a, b))


# The entries of the 256-colour palette that show a PC colour, within 10 in each channel.
PC_OF_256 = {n: pc for n in range(16, 256) for pc in range(16)
             if near(palette256_rgb(n), rgb_of(pc))}

# The PC glyphs of the control bytes; 0x80..0xFE come from Python's cp437 codec.
_LOW_GLYPHS = (" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")


def glyph(byte):
    """The character a PC screen shows for `byte`."""
    if byte < 0x20:
        return _LOW_GLYPHS[byte]
    if byte == 0x7F:
        return "⌂"
    if byte == 0xFF:
        return "\u00a0"
    return bytes([byte]).decode("cp437")


def glyphs(data):
    return "".join(glyph(b) for b in data)


class TestFailure(Exception):
    pass


class Skip(Exception):
    pass


def require_tools(*tools):
    """Skips the test when a tool is missing, naming the Debian package to install."""
    for tool in tools:
        if shutil.which(tool) is None:
            hint = "; scripts/check.sh installs it when run as root" if tool == "tmux" else ""
            raise Skip(f"{tool} is not installed: sudo apt-get install {tool}{hint}")


# ---------------------------------------------------------------------------------------------
# The screen as read back

class Cell:
    __slots__ = ("ch", "fg", "bg", "bold", "reverse")

    def __init__(self, ch=" ", fg=None, bg=None, bold=False, reverse=False):
        self.ch, self.fg, self.bg, self.bold, self.reverse = ch, fg, bg, bold, reverse

    def colours(self):
        """(text, background) as shown: PC colour numbers, None for the terminal's default."""
        return (self.bg, self.fg) if self.reverse else (self.fg, self.bg)

    def __repr__(self):
        fg, bg = self.colours()
        return f"{self.ch!r} {fg}/{bg}{' bold' if self.bold else ''}"


def _colour_from_index(n):
    if n < 8:
        return ANSI_TO_PC[n]
    if n < 16:
        return ANSI_TO_PC[n - 8] + 8
    return PC_OF_256.get(n, ("256", n))


def _colour_from_rgb(r, g, b):
    rgb = (r << 16) | (g << 8) | b
    return VGA_RGB.index(rgb) if rgb in VGA_RGB else ("rgb", rgb)


# SGR codes that set one thing, and the ranges of the 16 colours.
_SGR_SETS = {1: ("bold", True), 22: ("bold", False), 7: ("reverse", True),
             27: ("reverse", False), 39: ("fg", None), 49: ("bg", None)}
_SGR_RANGES = ((30, "fg", 0), (90, "fg", 8), (40, "bg", 0), (100, "bg", 8))


def _apply_sgr(params, state):
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            state.update(fg=None, bg=None, bold=False, reverse=False)
        elif c in _SGR_SETS:
            key, value = _SGR_SETS[c]
            state[key] = value
        elif c in (38, 48) and i + 1 < len(codes):
            key = "fg" if c == 38 else "bg"
            if codes[i + 1] == 5 and i + 2 < len(codes):
                state[key] = _colour_from_index(codes[i + 2])
                i += 2
            elif codes[i + 1] == 2 and i + 4 < len(codes):
                state[key] = _colour_from_rgb(*codes[i + 2:i + 5])
                i += 4
        else:
            for base, key, bright in _SGR_RANGES:
                if base <= c <= base + 7:
                    state[key] = ANSI_TO_PC[c - base] + bright
        i += 1


_CSI = re.compile(r"\x1b\[([0-9;:?]*)([@-~])")


class Screen:
    """A captured screen: rows[row - 1][column - 1], (1, 1) at the top left."""

    def __init__(self, capture, columns, rows):
        self.columns, self.height = columns, rows
        self.rows = []
        state = dict(fg=None, bg=None, bold=False, reverse=False)
        lines = capture.split("\n")
        for r in range(rows):
            line = lines[r] if r < len(lines) else ""
            cells = []
            pos = 0
            while pos < len(line):
                m = _CSI.match(line, pos)
                if m:
                    if m.group(2) == "m":
                        _apply_sgr(m.group(1).replace(":", ";"), state)
                    pos = m.end()
                    continue
                if line[pos] == "\x1b":  # any other escape: skip the introducer
                    pos += 2
                    continue
                cells.append(Cell(line[pos], state["fg"], state["bg"], state["bold"],
                                  state["reverse"]))
                pos += 1
            # Cells the capture does not reach are blank in the default colours.
            cells += [Cell() for _ in range(columns - len(cells))]
            self.rows.append(cells[:columns])

    def cell(self, column, row):
        return self.rows[row - 1][column - 1]

    def text(self, column, row, length):
        return "".join(c.ch for c in self.rows[row - 1][column - 1:column - 1 + length])

    def row_text(self, row):
        return "".join(c.ch for c in self.rows[row - 1]).rstrip()

    def find(self, needle):
        """(column, row) of the first occurrence of `needle`, or None."""
        for r in range(1, self.height + 1):
            i = "".join(c.ch for c in self.rows[r - 1]).find(needle)
            if i >= 0:
                return (i + 1, r)
        return None

    def dump(self):
        return "\n".join(f"{r:2}|{self.row_text(r)}" for r in range(1, self.height + 1))


class Model:
    """The screen a test expects: characters with their colours; text colours of blanks do not
    count (no terminal shows them)."""

    def __init__(self, columns, rows, bg):
        self.columns, self.height = columns, rows
        self.cells = [[(" ", 0, bg) for _ in range(columns)] for _ in range(rows)]

    def put(self, column, row, text, fg, bg):
        for i, ch in enumerate(text):
            if column + i <= self.columns:
                self.cells[row - 1][column - 1 + i] = (ch, fg, bg)

    def fill(self, column, row, width, fg, bg):
        self.put(column, row, " " * width, fg, bg)

    def mismatches(self, screen, rows=None):
        found = []
        for r in rows or range(1, self.height + 1):
            for c in range(1, self.columns + 1):
                ch, fg, bg = self.cells[r - 1][c - 1]
                got = screen.cell(c, r)
                got_fg, got_bg = got.colours()
                blank = ch in (" ", "\u00a0")
                if got.ch != ch or got_bg != bg or (not blank and got_fg != fg):
                    found.append(f"({c},{r}): expected {ch!r} {fg}/{bg}, got {got!r}")
        return found


# ---------------------------------------------------------------------------------------------
# The terminal

_WRAPPER = r"""
cd {cwd}
{env}
printf '%s\n' 'E2E-BEFORE: the shell was here'
stty -a > {d}/stty.before 2>&1
sh -c 'echo $$ > "$0"; exec "$@"' {d}/pid {argv} 2>{d}/stderr
echo $? > {d}/status.part
stty -a > {d}/stty 2>&1
mv {d}/status.part {d}/status
printf 'E2E-AFTER: status %s\n' "$(cat {d}/status)"
exec sleep 3600
"""


class Terminal:
    """One program in a terminal of `columns` x `rows`."""

    def __init__(self, workdir, columns=80, rows=25):
        self.columns, self.rows = columns, rows
        self.dir = os.path.join(workdir, "term-" + uuid.uuid4().hex[:8])
        os.makedirs(self.dir)
        tag = f"e2e-{os.getpid()}-{uuid.uuid4().hex[:8]}"
        self.app_socket, self.view_socket = tag + "-app", tag + "-view"
        conf = os.path.join(self.dir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\n"
                    "set -g default-terminal screen\n"
                    # The viewer client may pass 24-bit colour on unchanged.
                    "set -as terminal-features ',*:RGB'\n")
        self.conf = conf
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
        self.env["LC_ALL"] = "C.UTF-8"
        self.started = False

    # tmux of the program's server, or of the viewer's.
    def tmux(self, *args, view=False, check=True):
        socket = self.view_socket if view else self.app_socket
        r = subprocess.run(["tmux", "-L", socket, "-f", self.conf, *args], env=self.env,
                           capture_output=True, text=True, timeout=20)
        if check and r.returncode != 0:
            raise TestFailure(f"tmux {' '.join(args)}: {r.stderr.strip()}")
        return r.stdout

    def start(self, argv, cwd=None, env=None):
        """Starts argv in the terminal, from a shell that first prints a line of its own and,
        when the program has ended, records its exit status and the tty's modes."""
        env_lines = []
        for key, value in {"COLORTERM": None, **(env or {})}.items():
            env_lines.append(f"unset {key}" if value is None
                             else f"export {key}={shlex.quote(value)}")
        script = _WRAPPER.format(cwd=shlex.quote(cwd or self.dir), env="\n".join(env_lines),
                                 d=shlex.quote(self.dir),
                                 argv=" ".join(shlex.quote(a) for a in argv))
        wrapper = os.path.join(self.dir, "wrapper.sh")
        with open(wrapper, "w") as f:
            f.write(script)
        size = ["-x", str(self.columns), "-y", str(self.rows)]
        self.tmux("new-session", "-d", *size, "-s", "app", "sh " + shlex.quote(wrapper))
        viewer = (f"env -u TMUX TERM=screen-256color tmux -L {self.app_socket} "
                  f"-f {shlex.quote(self.conf)} attach -t app")
        self.tmux("new-session", "-d", *size, "-s", "view", viewer, view=True)
        self.started = True
        self.wait_for(lambda: self.pane_format("#{session_attached}") == "1",
                      "the viewer to attach")

    def close(self):
        if self.started:
            self.tmux("kill-server", view=True, check=False)
            self.tmux("kill-server", check=False)
            self.started = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # Keys by tmux's names (Down, Enter, Tab, BTab, F1..F10, M-a, C-c) or literal text.
    def keys(self, *names):
        self.tmux("send-keys", "-t", "app", *names)

    def type(self, text):
        self.tmux("send-keys", "-t", "app", "-l", text)

    def resize(self, columns, rows):
        self.columns, self.rows = columns, rows
        self.tmux("resize-window", "-t", "view", "-x", str(columns), "-y", str(rows), view=True)

    def pane_format(self, fmt):
        return self.tmux("display-message", "-p", "-t", "app", fmt).strip()

    def screen(self):
        capture = self.tmux("capture-pane", "-p", "-e", "-N", "-t", "view", view=True)
        return Screen(capture, self.columns, self.rows)

    def wait_for(self, condition, what, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            result = condition()
            if result:
                return result
            if time.monotonic() > deadline:
                raise TestFailure(f"timed out waiting for {what}")
            time.sleep(0.03)

    def wait_screen(self, check, what, timeout=10.0):
        """Waits until check(screen) holds; on a timeout the failure shows the last screen and
        what check said about it (a string or a list of strings counts as 'no')."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            verdict = check(screen)
            if verdict is True or verdict == []:
                return screen
            if time.monotonic() > deadline:
                if isinstance(verdict, str):
                    detail = verdict
                elif isinstance(verdict, list):
                    detail = "\n".join(verdict[:15])
                else:
                    detail = ""
                raise TestFailure(f"timed out waiting for {what}\n{detail}\n"
                                  f"screen:\n{screen.dump()}\n{self.stderr()}")
            time.sleep(0.03)

    # The program's end.
    def status(self):
        try:
            with open(os.path.join(self.dir, "status")) as f:
                return int(f.read())
        except FileNotFoundError:
            return None

    def wait_exit(self, timeout=10.0):
        try:
            self.wait_for(lambda: self.status() is not None, "the program to end", timeout)
        except TestFailure:
            raise TestFailure(f"the program did not end\nscreen:\n{self.screen().dump()}")
        return self.status()

    def pid(self):
        with open(os.path.join(self.dir, "pid")) as f:
            return int(f.read())

    def stderr(self):
        try:
            with open(os.path.join(self.dir, "stderr"), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def stty(self, when="after"):
        """`stty -a` of the program's terminal before it started or after it ended."""
        with open(os.path.join(self.dir, "stty" if when == "after" else "stty.before")) as f:
            return f.read()
