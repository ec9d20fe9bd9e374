#!/usr/bin/env python3
"""Runs two builds of tessaly through the same table of cases and compares what they leave.

    python3 scripts/compare-builds.py OLD NEW MKSAVE

OLD and NEW are two tessaly binaries, MKSAVE the sample maker (build/gcc/tools/mksave). Each
case runs in a fresh scratch folder holding the sample saved game as game.sav: key scripts on
standard input through every screen (the civ list, the unit list, the form and each of its
fields, the type and city choosers, deletes, duplicates, additions, the map), named keys
(--keys, --keys-file), --list, --json, --map, dry runs, backups, unwritable and missing files,
wrong command lines, --help and --version. After each run the folder's files (names, bytes and
permissions), standard output, standard error and the exit status are compared between the
two binaries. Each case also says the exit status it is written for, so a case that no longer
reaches what it means to try (a setup that failed, a key script that ends too soon) shows as
such rather than as two equal results.

Prints one line a case and exits with status 1 if any differs (the differences follow the
table), 0 if none does. A developer tool: run by hand, not by the tests.
"""

import argparse
import dataclasses
import fcntl
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import termios
import time
from typing import Callable, Optional

# How a terminal (xterm) sends the keys that the scripts below name; a word not listed here is
# typed character by character.
RAW = {
    "Up": b"\x1b[A", "Down": b"\x1b[B", "Left": b"\x1b[D", "Right": b"\x1b[C",
    "Home": b"\x1b[H", "End": b"\x1b[F", "PgUp": b"\x1b[5~", "PgDn": b"\x1b[6~",
    "Enter": b"\r", "Tab": b"\t", "BTab": b"\x1b[Z", "BSpace": b"\x7f", "Space": b" ",
    "F1": b"\x1bOP", "F2": b"\x1bOQ", "F3": b"\x1bOR", "F4": b"\x1bOS", "F5": b"\x1b[15~",
    "F6": b"\x1b[17~", "F7": b"\x1b[18~", "F10": b"\x1b[21~", "S-F10": b"\x1b[21;2~",
    "C-F3": b"\x1b[1;5R", "M-a": b"\x1ba", "C-c": b"\x03", "C-l": b"\x0c", "C-z": b"\x1a",
    "PC-F10": b"\x00D",  # the PC's own form: a NUL and the scan code
}

GAME = "game.sav"
UNITS_AT, UNIT_SIZE, BLOCK_SLOTS = 9920, 12, 128
CIV_NAMES_AT, TYPES_AT, CITY_NAMES_AT = 128, 8968, 26992
NOBODY = 65534


def keys(script: str) -> bytes:
    """The bytes a terminal sends for the words of `script`."""
    return b"".join(RAW.get(word, word.encode()) for word in script.split())


def scattered_keys(seed: int, count: int) -> bytes:
    """`count` keys drawn from RAW and the digits by a fixed generator, then the keys that
    end the edit: a script no person would type, the same on every run."""
    pool = list(RAW.values()) + [d.encode() for d in "0123456789"] + [b"G", b"g", b"x"]
    pool = [k for k in pool if k not in (RAW["C-c"], RAW["F10"], RAW["PC-F10"])]
    out = []
    for _ in range(count):
        seed = (seed * 1103515245 + 12345) % 2**31
        out.append(pool[(seed >> 8) % len(pool)])
    # Then what ends any screen, as often as screens can be open at once.
    return b"".join(out) + keys("Enter Enter F1 F4 F10 " * 4)


# Setups: each changes the scratch folder before the run.

def patch(offset: int, data: bytes) -> Callable[[str], None]:
    def setup(folder):
        path = os.path.join(folder, GAME)
        with open(path, "r+b") as f:
            f.seek(offset)
            f.write(data)
    return setup


def hostile_names(folder):
    """Names of control bytes, a CSI, an OSC and bytes 0x80-0xFF."""
    patch(CIV_NAMES_AT + 12, b"\x1b[2J\x1b]0;X\x07\x9b1\x00\x00")(folder)
    patch(TYPES_AT + 34 * 2, b"\x9b31m\xff\x80\"\\\x08\x7f\r\n")(folder)
    patch(CITY_NAMES_AT, bytes((i * 7) % 256 or 1 for i in range(13 * 256)))(folder)


def full_block(folder):
    """Civ 4's 128 slots all hold a live unit."""
    record = bytes([0, 10, 11, 3, 3, 0, 255, 0, 255, 0, 0, 255])
    patch(UNITS_AT + 3 * BLOCK_SLOTS * UNIT_SIZE, record * BLOCK_SLOTS)(folder)


def truncate(size: int) -> Callable[[str], None]:
    def setup(folder):
        os.truncate(os.path.join(folder, GAME), size)
    return setup


def unwritable_file(folder):
    os.chmod(os.path.join(folder, GAME), 0o444)


def unwritable_folder(folder):
    os.chmod(os.path.join(folder, GAME), 0o666)
    os.chmod(folder, 0o555)


def key_file(text: str) -> Callable[[str], None]:
    def setup(folder):
        with open(os.path.join(folder, "edit.keys"), "w") as f:
            f.write(text)
    return setup


def change_on_disk(folder):
    """What the game does while the editor has the file open: writes it anew."""
    path = os.path.join(folder, GAME)
    with open(path, "r+b") as f:
        f.seek(5)
        f.write(b"\x42")
    later = os.stat(path).st_mtime_ns + 2_000_000_000
    os.utime(path, ns=(later, later))


@dataclasses.dataclass
class Case:
    name: str
    args: list
    status: int                      # the exit status the case is written for
    stdin: bytes = b""
    setup: Optional[Callable[[str], None]] = None
    # Run once the first `split` bytes of stdin are taken (the file is then loaded), before
    # the rest is sent.
    between: Optional[Callable[[str], None]] = None
    split: int = 0
    env: dict = dataclasses.field(default_factory=dict)
    stdout_to: Optional[str] = None  # a file to write standard output into, e.g. /dev/full
    as_nobody: bool = False          # as root: run as nobody, so permission bits count
    shows: bytes = b""               # what standard output or error must hold


MOVE = "Down Enter Enter Tab Tab 42 Enter Tab 7 Enter Tab Enter F4 F10"

CASES = [
    # The civ screen.
    Case("civ: F10 at once", [GAME], 0, keys("F10")),
    Case("civ: highlight moves", [GAME], 0, keys("Down Down Up Down Down Down Down Down Down F10")),
    Case("civ: other keys ignored", [GAME], 0, keys("x Left Right Home F7 C-F3 S-F10 C-z C-l F10")),
    Case("civ: F10 as NUL and scan code", [GAME], 0, keys("Down PC-F10")),
    # The unit list.
    Case("list: open and leave", [GAME], 0, keys("Down Enter Down Down Up F4 F10")),
    Case("list: scrolls past 15", [GAME], 0,
         keys("Up Enter " + "Down " * 19 + "Up Up Enter Tab Tab Tab Tab Enter F4 F10")),
    # The form, field by field.
    Case("form: X and Y", [GAME], 0, keys(MOVE)),
    Case("form: digits dropped and out of range", [GAME], 0,
         keys("Enter Enter Tab Tab 4 2 BSpace 3 Enter Tab 9 9 Enter 3 Enter Tab Enter F4 F10")),
    Case("form: square of another civ", [GAME], 0,
         keys("Enter Enter Tab Tab 44 Enter Tab 44 Enter 1 Enter Tab 1 Enter Tab Enter F4 F10"),
         shows=b"POSITION MAY BE OCCUPIED"),
    Case("form: back with BTab and Up", [GAME], 0,
         keys("Down Down Enter Enter Tab Tab Tab BTab Up Down Down Down Enter F4 F10")),
    Case("form: type chooser", [GAME], 0,
         keys("Enter Enter Enter Down Down Enter Tab Tab Tab Tab Enter F4 F10")),
    Case("form: type chooser taken with F10", [GAME], 0,
         keys("Enter Enter Enter Down F10 Tab Tab Tab Tab Enter F4 F10")),
    Case("form: home among the civ's cities", [GAME], 0,
         keys("Down Down Enter Enter Tab Enter Down Enter Tab Tab Tab Enter F4 F10")),
    Case("form: home among every city", [GAME], 0,
         keys("Down Enter Enter Tab M-a Down Down Down Enter Tab Tab Tab Enter F4 F10")),
    Case("form: delete", [GAME], 0, keys("Down Enter Enter F1 F4 F10")),
    Case("form: delete every unit of the type", [GAME], 0, keys("Down Down Enter Enter F3 F4 F10")),
    Case("form: duplicate", [GAME], 0, keys("Down Enter Enter F5 Tab Tab Tab Tab Enter F4 F10")),
    Case("civ: add a unit", [GAME], 0, keys("Down F2 Tab Tab 5 Enter Tab 6 Enter Tab Enter F10")),
    Case("civ: add with no free slot", [GAME], 0, keys("Down Down Down F2 Down Up F2 F10"),
         setup=full_block),
    Case("list: 128 units", [GAME], 0,
         keys("Down Down Down Enter " + "Down " * 130 + "Enter F5 F1 F4 F10"), setup=full_block),
    # The map.
    Case("map: F10 leaves and saves", [GAME], 0, keys("F6 F10")),
    Case("map: G, then another key", [GAME], 0, keys("F6 G Enter F6 g x F10")),
    Case("map: scroll keys", [GAME], 0, keys("F6 PgDn Down Up PgUp End Home F10")),
    Case("map: after moves", [GAME], 0, keys(MOVE.replace(" F10", "") + " F6 G F10")),
    # How an edit ends without a save.
    Case("Ctrl-C", [GAME], 130, keys("Down Enter Enter Tab Tab 9 Enter C-c")),
    Case("keys end before F10", [GAME], 1, keys("Down Enter Enter Tab Tab 9 Enter")),
    Case("no keys at all", [GAME], 1),
    Case("changed on disk", [GAME], 1, keys("Down F10"), between=change_on_disk, split=3,
         shows=b"changed on disk"),
    Case("scattered keys 1", [GAME], 0, scattered_keys(1, 600)),
    Case("scattered keys 2", [GAME], 0, scattered_keys(2, 600), setup=hostile_names),
    Case("scattered keys 3", [GAME], 0, scattered_keys(3, 2000), setup=full_block),
    # Files that cannot be saved or are none.
    Case("read-only file", [GAME], 1, keys("Down Enter Enter F1 F4 F10"),
         setup=unwritable_file, as_nobody=True, shows=b"F10 cannot save"),
    Case("read-only file, keys end", [GAME], 1, keys("Down"),
         setup=unwritable_file, as_nobody=True, shows=b"F10 cannot save"),
    Case("read-only folder: saved in place", [GAME], 0, keys(MOVE),
         setup=unwritable_folder, as_nobody=True),
    Case("short file", [GAME], 255, keys("F10"), setup=truncate(1000)),
    Case("one byte short", [GAME], 255, keys("F10"), setup=truncate(30319)),
    Case("missing file", ["missing.sav"], 255, keys("F10")),
    Case("missing file with a control byte", ["evil\x1b]0;X\x07.sav"], 255, keys("F10")),
    Case("a folder", ["."], 255, keys("F10")),
    Case("no file", [], 255, keys("F10")),
    # Named keys.
    Case("--keys: move", ["--keys", MOVE, GAME], 0),
    Case("--keys=: choosers", ["--keys=Down Enter Enter Enter Up Enter Tab M-a Down Enter Tab "
                               "Tab Tab Enter F4 F10", GAME], 0),
    Case("--keys: C-c", ["--keys", "Down Enter C-c", GAME], 130),
    Case("--keys: end before F10", ["--keys", "Down Enter", GAME], 1),
    Case("--keys: modified keys", ["--keys", "S-F10 C-F3 M-F10 Escape Space F10", GAME], 0),
    Case("--keys: no such key name", ["--keys", "Down Entr F10", GAME], 255),
    Case("--keys: map", ["--keys", "F6 G PgDn F10", GAME], 0),
    Case("--keys: read-only", ["--keys", "F10", GAME], 1, setup=unwritable_file, as_nobody=True,
         shows=b"F10 cannot save"),
    Case("--keys-file", ["--keys-file=edit.keys", GAME], 0,
         setup=key_file("Down Enter Enter      # civ 2's first unit\n"
                        "Tab Tab 42 Enter      # X\nTab 7 Enter\nTab Enter F4 F10\n")),
    Case("--keys-file missing", ["--keys-file=none.keys", GAME], 255),
    Case("--keys-file with a bad name", ["--keys-file", "edit.keys", GAME], 255,
         setup=key_file("Down Bogus F10\n")),
    # Looking at a saved game.
    Case("--list", ["--list", GAME], 0),
    Case("--list --json", ["--list", "--json", GAME], 0),
    Case("--list of hostile names", ["--list", GAME], 0, setup=hostile_names),
    Case("--list --json of hostile names", ["--list", "--json", GAME], 0, setup=hostile_names),
    Case("--list of a read-only file", ["--list", GAME], 0, setup=unwritable_file,
         as_nobody=True),
    Case("--list to a full disk", ["--list", GAME], 1, stdout_to="/dev/full"),
    Case("--map", ["--map", GAME], 0),
    Case("--map --digits", ["--map", "--digits", GAME], 0),
    Case("--map --color=always", ["--map", "--color=always", GAME], 0),
    Case("--map --digits --color", ["--map", "--digits", "--color", GAME], 0),
    Case("--map --color=never", ["--map", "--color=never", GAME], 0),
    Case("--map --color=auto", ["--map", "--color=auto", GAME], 0),
    Case("--map of a full block", ["--map", "--color=always", GAME], 0, setup=full_block),
    # Dry runs.
    Case("-n --keys", ["-n", "--keys", MOVE, GAME], 0),
    Case("--dry-run, key script", ["--dry-run", GAME], 0,
         keys("Down Enter Enter F5 F1 Enter F3 F4 Down F2 Tab Tab Tab Tab Enter F10")),
    Case("-n, no change", ["-n", GAME], 0, keys("F10")),
    Case("-n, keys end", ["-n", GAME], 1, keys("Down")),
    Case("-n to a full disk", ["-n", "--keys", MOVE, GAME], 1, stdout_to="/dev/full"),
    Case("-n of a read-only file", ["-n", GAME], 0, keys(MOVE), setup=unwritable_file,
         as_nobody=True),
    # Backups.
    Case("-b", ["-b", GAME], 0, keys(MOVE)),
    Case("--backup --keys", ["--backup", "--keys", MOVE, GAME], 0),
    Case("--suffix", ["--suffix=.old", GAME], 0, keys(MOVE)),
    Case("-b with SIMPLE_BACKUP_SUFFIX", ["-b", GAME], 0, keys(MOVE),
         env={"SIMPLE_BACKUP_SUFFIX": ".bak"}),
    Case("-b with a suffix holding a slash", ["-b", GAME], 0, keys(MOVE),
         env={"SIMPLE_BACKUP_SUFFIX": "x/y"}),
    Case("-b, keys end", ["-b", GAME], 1, keys("Down")),
    # Wrong command lines.
    Case("unknown option", ["-x", GAME], 255),
    Case("unknown long option", ["--bogus", GAME], 255),
    Case("--suffix without its argument", ["--suffix"], 255),
    Case("second file", [GAME, "other.sav"], 255),
    Case("option after the file", [GAME, "-b"], 255),
    Case("-- ends the options", ["--", "-x"], 255, keys("F10")),
    Case("--json without --list", ["--json", GAME], 255),
    Case("--keys with --list", ["--list", "--keys", "F10", GAME], 255),
    Case("--keys and --keys-file", ["--keys", "F10", "--keys-file=edit.keys", GAME], 255),
    Case("--digits without --map", ["--digits", GAME], 255),
    Case("--color=sometimes", ["--map", "--color=sometimes", GAME], 255),
    Case("--list and --map", ["--list", "--map", GAME], 255),
    Case("-n with --list", ["-n", "--list", GAME], 255),
    # Help.
    Case("--help", ["--help"], 0),
    Case("-h", ["-h"], 0),
    Case("--version", ["--version"], 0),
]


@dataclasses.dataclass
class Result:
    status: int
    stdout: bytes
    stderr: bytes
    files: dict  # name -> (mode, bytes) of every file left in the folder


def folder_files(folder: str) -> dict:
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            st = os.lstat(path)
            content = open(path, "rb").read() if stat.S_ISREG(st.st_mode) else b""
            files[os.path.relpath(path, folder)] = (stat.S_IMODE(st.st_mode), content)
    return files


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def wait_until_taken(pipe_fd: int, seconds: float = 30):
    """Waits until the program has read everything written into the pipe: it reads no key
    before the load, so the file is then loaded."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        unread = fcntl.ioctl(pipe_fd, termios.FIONREAD, b"\0\0\0\0")
        if int.from_bytes(unread, sys.byteorder) == 0:
            return
        time.sleep(0.001)
    raise RuntimeError("the program took no key")


def run(binary: str, mksave: str, case: Case, folder: str) -> Result:
    os.mkdir(folder)
    subprocess.run([mksave, os.path.join(folder, GAME)], check=True)
    if case.setup:
        case.setup(folder)
    env = {"PATH": "/usr/bin:/bin", "TERM": "xterm-256color", "LC_ALL": "C", "HOME": folder}
    env.update(case.env)
    nobody = case.as_nobody and os.geteuid() == 0
    if nobody:
        os.chmod(os.path.dirname(folder), 0o755)
        if stat.S_IMODE(os.stat(folder).st_mode) != 0o555:
            os.chmod(folder, 0o755)
    stdout = open(case.stdout_to, "wb") if case.stdout_to else subprocess.PIPE
    try:
        # argv[0] is "tessaly" for both binaries, wherever they are.
        p = subprocess.Popen(["tessaly", *case.args], executable=binary, cwd=folder, env=env,
                             stdin=subprocess.PIPE, stdout=stdout, stderr=subprocess.PIPE,
                             preexec_fn=as_nobody if nobody else None)
        if case.between:
            p.stdin.write(case.stdin[:case.split])
            p.stdin.flush()
            wait_until_taken(p.stdin.fileno())
            case.between(folder)
            out, err = p.communicate(case.stdin[case.split:], timeout=60)
        else:
            try:
                out, err = p.communicate(case.stdin, timeout=60)
            except BrokenPipeError:  # refused before it read its keys
                out, err = p.communicate(timeout=60)
    finally:
        if case.stdout_to:
            stdout.close()
    files = folder_files(folder)
    os.chmod(folder, 0o755)
    shutil.rmtree(folder)
    return Result(p.returncode if p.returncode >= 0 else 128 - p.returncode, out or b"", err,
                  files)


def first_difference(a: bytes, b: bytes) -> str:
    at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    return (f"{len(a)} and {len(b)} bytes, first difference at byte {at}: "
            f"{a[max(0, at - 20):at + 40]!r} / {b[max(0, at - 20):at + 40]!r}")


def differences(old: Result, new: Result) -> list:
    found = []
    if old.status != new.status:
        found.append(f"exit status {old.status} / {new.status}")
    for what in ("stdout", "stderr"):
        a, b = getattr(old, what), getattr(new, what)
        if a != b:
            found.append(f"{what}: {first_difference(a, b)}")
    for name in sorted(set(old.files) | set(new.files)):
        if name not in new.files or name not in old.files:
            found.append(f"file {name} left by {'old' if name in old.files else 'new'} only")
            continue
        (mode_a, a), (mode_b, b) = old.files[name], new.files[name]
        if mode_a != mode_b:
            found.append(f"file {name}: mode {mode_a:o} / {mode_b:o}")
        if a != b:
            found.append(f"file {name}: {first_difference(a, b)}")
    return found


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("old", help="the tessaly binary from before the change")
    parser.add_argument("new", help="the tessaly binary from after it")
    parser.add_argument("mksave", help="the sample maker, which writes game.sav")
    ctx = parser.parse_args()
    for what in ("old", "new", "mksave"):
        path = os.path.abspath(getattr(ctx, what))  # each case runs in its own folder
        if not os.path.isfile(path) or not os.access(path, os.X_OK):
            parser.error(f"{getattr(ctx, what)} is not a program")
        setattr(ctx, what, path)

    failed = []
    width = max(len(c.name) for c in CASES)
    print(f"{'case':<{width}}  {'exit':>7}  stdout  stderr  files   result")
    with tempfile.TemporaryDirectory(prefix="compare-builds-") as tmp:
        # The same folder for both runs, so that no message differs by its name.
        folder = os.path.join(tmp, "case")
        for case in CASES:
            old = run(ctx.old, ctx.mksave, case, folder)
            new = run(ctx.new, ctx.mksave, case, folder)
            found = differences(old, new)
            for who, r in (("old", old), ("new", new)):
                if r.status != case.status:
                    found.append(f"{who} exits {r.status}, the case is written for {case.status}"
                                 f": {r.stderr.decode(errors='replace').strip()}")
                if case.shows not in r.stdout + r.stderr:
                    found.append(f"{who} does not show {case.shows!r}: the case does not reach "
                                 "what it is written for")
            same = lambda a, b: "same" if a == b else "DIFF"
            status = f"{old.status}" if old.status == new.status else f"{old.status}/{new.status}"
            print(f"{case.name:<{width}}  {status:>7}  {same(old.stdout, new.stdout):>6}  "
                  f"{same(old.stderr, new.stderr):>6}  {same(old.files, new.files):>5}   "
                  f"{'ok' if not found else 'FAILED'}")
            if found:
                failed.append((case.name, found))
    for name, found in failed:
        print(f"\n{name}:")
        for line in found:
            print(f"  {line}")
    print(f"\n{len(CASES) - len(failed)} of {len(CASES)} cases the same"
          + ("" if not failed else f"; {len(failed)} FAILED"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
