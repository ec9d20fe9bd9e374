"""End-to-end cases of the shell's modes: --list, --list --json and --map read a saved game
and print it without a control byte; a table of edits gives the same file from named keys
(--keys), from the raw bytes of a key script, and typed at the screen in tmux; a dry run of
each names the units that changed and leaves the file as it was."""

import collections
import json
import os
import re
import subprocess

from cases_save import read, write
from term import Terminal, TestFailure, glyphs

CIV_NAMES_AT, TYPES_AT, CITY_NAMES_AT = 128, 8968, 26992
TITLE = "KALDERON TROOP DEPLOYMENT EDITOR"

# How a terminal (xterm) sends the keys that the edits below name.
RAW = {"Up": b"\x1b[A", "Down": b"\x1b[B", "Enter": b"\r", "Tab": b"\t", "BTab": b"\x1b[Z",
       "F1": b"\x1bOP", "F2": b"\x1bOQ", "F3": b"\x1bOR", "F4": b"\x1bOS", "F5": b"\x1b[15~",
       "F10": b"\x1b[21~", "M-a": b"\x1ba"}

# Edits of the sample saved game, each ending with F10 on the civ screen.
EDITS = {
    "move": "Down Enter Enter Tab Tab 42 Enter Tab 7 Enter Tab Enter F4 F10",
    "type": "Enter Enter Enter Down Down Enter Tab Tab Tab Tab Enter F4 F10",
    "home_own": "Down Down Enter Enter Tab Enter Down Enter Tab Tab Tab Enter F4 F10",
    "home_every": "Down Enter Enter Tab M-a Down Down Down Enter Tab Tab Tab Enter F4 F10",
    "delete": "Down Enter Enter F1 F4 F10",
    "delete_group": "Down Down Enter Enter F3 F4 F10",  # civ 3's three of one type
    "duplicate": "Down Enter Enter F5 Tab Tab Tab Tab Enter F4 F10",
    "add": "Down F2 Tab Tab 5 Enter Tab 6 Enter Tab Enter F10",
}


def tessaly(ctx, *args, keys=b""):
    return subprocess.run([ctx.tessaly, *args], input=keys, capture_output=True, timeout=60)


def ok(r, what):
    if r.returncode != 0:
        raise TestFailure(f"{what}: exit status {r.returncode}, "
                          f"standard error {r.stderr.decode(errors='replace')!r}")
    return r.stdout


def sample(ctx, name):
    path = os.path.join(ctx.tmp, name)
    subprocess.run([ctx.mksave, path], check=True)
    return path


def hostile(ctx):
    """The sample with names of control bytes, a CSI, an OSC and bytes 0x80-0xFF."""
    path = sample(ctx, "hostile.sav")
    data = bytearray(read(path))
    data[CIV_NAMES_AT + 12:CIV_NAMES_AT + 24] = b"\x1b[2J\x1b]0;X\x07\x9b1\x00\x00"
    data[TYPES_AT + 34 * 2:TYPES_AT + 34 * 2 + 12] = b"\x9b31m\xff\x80\"\\\x08\x7f\r\n"
    for n in range(256):
        at = CITY_NAMES_AT + 13 * n
        data[at:at + 13] = bytes((n * 13 + i) % 256 or 1 for i in range(13))
    write(path, data)
    return path


def test_list_and_map(ctx):
    """--list and --list --json agree, parse as JSON, and with --map never send a control
    byte but the line end (and SGR under --color=always); a read-only file is fine."""
    for game in (sample(ctx, "game.sav"), hostile(ctx)):
        os.chmod(game, 0o444)
        before = os.stat(game)
        text = ok(tessaly(ctx, "--list", game), "--list")
        as_json = ok(tessaly(ctx, "--list", "--json", game), "--list --json")
        plain = ok(tessaly(ctx, "--map", "--digits", game), "--map --digits")
        coloured = ok(tessaly(ctx, "--map", "--color=always", game), "--map --color=always")
        auto = ok(tessaly(ctx, "--map", "--color=auto", game), "--map --color=auto")
        for name, out in (("--list", text), ("--list --json", as_json), ("--map", plain),
                          ("--map --color=auto", auto)):
            bad = sorted({b for b in out if (b < 0x20 and b != 0x0A) or b == 0x7F})
            if bad:
                raise TestFailure(f"{name} sent control bytes {bad}")
        without_sgr = re.sub(rb"\x1b\[[0-9;]*m", b"", coloured)
        if any((b < 0x20 and b != 0x0A) or b == 0x7F for b in without_sgr):
            raise TestFailure("--map --color=always sent a control byte that is no SGR")
        lines = plain.decode().split("\n")
        if len(lines) != 51 or lines[-1] != "" or any(len(l) != 80 for l in lines[:50]):
            raise TestFailure("--map is not 50 lines of 80 characters")

        units = json.loads(as_json)
        rows = text.decode().split("\n")[1:-1]
        if len(units) != len(rows) or not units:
            raise TestFailure(f"{len(units)} JSON objects against {len(rows)} lines")
        for unit, row in zip(units, rows):
            numbers = re.findall(r"-?\d+", row)
            for key in ("civ_name", "type_name", "home_name"):
                name = unit[key] if unit[key] is not None else "none"
                if name.strip() and name.strip() not in row:
                    raise TestFailure(f"{key} {name!r} of {unit} is not in the line {row!r}")
            for key in ("civ", "slot", "type", "x", "y"):
                if str(unit[key]) not in numbers:
                    raise TestFailure(f"{key} of {unit} is not in the line {row!r}")
            if (unit["home"] is None) != (" - " in row):
                raise TestFailure(f"home of {unit} against the line {row!r}")
        st = os.stat(game)
        if (st.st_mtime_ns, st.st_size) != (before.st_mtime_ns, before.st_size):
            raise TestFailure("reading the file changed it")
    # The hostile names show as their glyphs.
    data = read(game)
    civ_two = data[CIV_NAMES_AT + 12:CIV_NAMES_AT + 24].split(b"\0")[0]
    if glyphs(civ_two) not in text.decode():
        raise TestFailure(f"civ 2's name is not shown as {glyphs(civ_two)!r}")


def unit_key(unit):
    """A unit as --list shows it, but for its slot, which a save renumbers."""
    return (unit["civ"], unit["type"], unit["home"], unit["x"], unit["y"])


def listed(ctx, game):
    return [unit_key(u) for u in json.loads(ok(tessaly(ctx, "--list", "--json", game), "--list"))]


def dry_run_lines(report):
    """The units a dry run names, as (sign, civ, type, home, x, y). The sample's names hold
    no digits and no lone "-", so the numbers of a line are its columns CIV, SLOT, TYPE and
    HOME, X, Y."""
    out = []
    for line in report.split("\n"):
        if line[:2] not in ("+ ", "- "):
            continue
        nums = [f for f in line[2:].split() if re.fullmatch(r"-|\d+", f)]
        civ, type_, home, x, y = nums[0], nums[2], nums[-3], nums[-2], nums[-1]
        out.append((line[0], int(civ), int(type_), None if home == "-" else int(home), int(x),
                    int(y)))
    return out


def test_edits_three_ways(ctx):
    """Each edit, typed as named keys, as a key script's raw bytes and at the screen in tmux,
    gives the same file; a dry run names exactly the units that changed and writes nothing."""
    original_path = sample(ctx, "original.sav")
    original = read(original_path)
    before_units = listed(ctx, original_path)
    for name, words in EDITS.items():
        named, raw, screen, dry = (os.path.join(ctx.tmp, f"{name}.{how}.sav")
                                   for how in ("named", "raw", "screen", "dry"))
        for path in (named, raw, screen, dry):
            write(path, original)
        ok(tessaly(ctx, "--keys", words, named), f"{name}: named keys")
        script = b"".join(RAW.get(w, w.encode()) for w in words.split())
        ok(tessaly(ctx, raw, keys=script), f"{name}: key script")
        with Terminal(ctx.tmp, 80, 25) as t:
            t.start([ctx.tessaly, screen])
            t.wait_screen(lambda s: s.text(8, 2, len(TITLE)) == TITLE, "the civ screen")
            t.keys(*words.split())
            status = t.wait_exit()
            if status != 0:
                raise TestFailure(f"{name}: at the screen, exit status {status}\n{t.stderr()}")
        if listed(ctx, named) == before_units:
            raise TestFailure(f"{name}: the edit changed no unit")
        if read(raw) != read(named) or read(screen) != read(named):
            raise TestFailure(f"{name}: named keys, key script and screen wrote different files")

        mtime = os.stat(dry).st_mtime_ns
        report = ok(tessaly(ctx, "--dry-run", "--keys", words, dry), f"{name}: dry run").decode()
        if read(dry) != original or os.stat(dry).st_mtime_ns != mtime:
            raise TestFailure(f"{name}: the dry run wrote the file")
        after_units = listed(ctx, named)
        removed = collections.Counter(before_units) - collections.Counter(after_units)
        added = collections.Counter(after_units) - collections.Counter(before_units)
        lines = dry_run_lines(report)
        got_removed = collections.Counter(l[1:] for l in lines if l[0] == "-")
        got_added = collections.Counter(l[1:] for l in lines if l[0] == "+")
        if got_removed != removed or got_added != added:
            raise TestFailure(f"{name}: the dry run named {report!r}; the save removed "
                              f"{dict(removed)} and added {dict(added)}")
        # A changed unit is one "-" and one "+"; a removed or added one only one of them.
        units = max(sum(added.values()), sum(removed.values()))
        last = report.strip().split("\n")[-1]
        count = re.fullmatch(r"(\d+) units? changed in (\d+) civs?", last)
        if not count or int(count.group(1)) != units:
            raise TestFailure(f"{name}: the last line {last!r}, expected {units} units changed")


def test_bad_input(ctx):
    """Bad command lines: a message on standard error, exit status 255, nothing written."""
    game = sample(ctx, "game.sav")
    before = read(game)
    short = os.path.join(ctx.tmp, "short.sav")
    write(short, b"\0" * 100)
    cases = [
        (["--frobnicate", game], "unknown option"),
        (["--list", os.path.join(ctx.tmp, "missing.sav")], "YOU DIDN'T NAME FILE TO EDIT"),
        (["--map", short], "too short"),
        (["--keys", "Down Entr F10", game], "unknown key name: Entr"),
        (["--keys", "", game], "no keys given"),
        (["--keys-file", os.path.join(ctx.tmp, "nokeys"), game], "cannot read the keys"),
        (["--json", game], "--json goes with --list"),
        (["--list", "--keys", "F10", game], "only read the file"),
    ]
    for args, message in cases:
        r = tessaly(ctx, *args, keys=RAW["F10"])
        err = r.stderr.decode(errors="replace")
        if r.returncode != 255 or message not in err:
            raise TestFailure(f"{args}: exit status {r.returncode}, standard error {err!r}; "
                              f"expected 255 and {message!r}")
        if read(game) != before:
            raise TestFailure(f"{args}: the file was written")



# Edits undone and redone, each giving the file of an edit without them.
UNDONE_EDITS = (
    # The delete undone in the unit list: only the form's opened mark is left.
    ("Down Enter Enter F1 F9 F4 F10", "Down Enter Enter Up Enter F4 F10"),
    # A group delete undone and redone.
    ("Down Enter Enter F3 F9 S-F9 F4 F10", "Down Enter Enter F3 F4 F10"),
    # A unit added, undone on the civ screen, redone, then undone in its own list.
    ("Down F2 Up Enter F9 S-F9 Enter F9 F4 F10", "F10"),
)
RAW_STEPS = {**RAW, "F9": b"\x1b[20~", "S-F9": b"\x1b[20;2~", "C-c": b"\x03"}


def test_undo_in_scripts(ctx):
    """F9 and Shift-F9 work in named keys and in key scripts as at the screen; --keys writes
    nothing on standard output (a key script still writes the screens' texts there), unless
    -n asks for its report; Ctrl-C in either ends at once with status 130, changes or not."""
    original = read(sample(ctx, "original.sav"))
    for steps, plain in UNDONE_EDITS:
        files = {}
        for how, words in (("steps", steps), ("plain", plain)):
            for way in ("named", "raw"):
                path = os.path.join(ctx.tmp, f"{how}.{way}.sav")
                write(path, original)
                if way == "named":
                    out = ok(tessaly(ctx, "--keys", words, path), f"{words}: named keys")
                    if out:
                        raise TestFailure(f"--keys {words!r} wrote {out[:60]!r} on standard output")
                else:
                    script = b"".join(RAW_STEPS.get(w, w.encode()) for w in words.split())
                    ok(tessaly(ctx, path, keys=script), f"{words}: key script")
                files[how, way] = read(path)
        if len(set(files.values())) != 1:
            raise TestFailure(f"{steps!r} and {plain!r} wrote different files")

    game = sample(ctx, "game.sav")
    move = EDITS["move"]
    script = b"".join(RAW.get(w, w.encode()) for w in move.split())
    if not ok(tessaly(ctx, game, keys=script), "a key script"):
        raise TestFailure("a key script no longer writes the screens' texts on standard output")
    fresh = sample(ctx, "fresh.sav")
    report = ok(tessaly(ctx, "-n", "--keys", move, fresh), "-n --keys").decode()
    if not report.endswith("\n1 unit changed in 1 civ\n"):
        raise TestFailure(f"-n --keys reported {report!r}")

    before = read(game)
    for args, keys in ((["--keys", "Down Enter Enter F1 C-c"], b""),
                       ([], b"".join(RAW_STEPS[w] for w in "Down Enter Enter F1 C-c".split()))):
        r = tessaly(ctx, *args, game, keys=keys)
        if r.returncode != 130 or read(game) != before:
            raise TestFailure(f"Ctrl-C after a delete ({args or 'a key script'}): exit status "
                              f"{r.returncode}, the file {'un' if read(game) == before else ''}"
                              "changed")

TESTS = {
    "cli.list_and_map": test_list_and_map,
    "cli.edits_three_ways": test_edits_three_ways,
    "cli.bad_input": test_bad_input,
    "cli.undo_in_scripts": test_undo_in_scripts,
}
