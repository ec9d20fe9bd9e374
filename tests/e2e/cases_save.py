"""End-to-end cases of saving: the real programs on a real full file system, killed in the
middle of a save, and under a file-size limit. Each case leaves the file exactly as it was or
exactly as a save makes it, and no file beside it but what a crash may leave.

Mounting a small tmpfs or a read-only bind mount needs root; where the mount is refused the
case is skipped.
"""

import contextlib
import fcntl
import os
import random
import re
import resource
import signal
import struct
import subprocess
import time

from term import Skip, Terminal, TestFailure, require_tools

UNITS_AT, UNITS_END, BLOCK = 9920, 22208, 128 * 12
F10 = b"\x1b[21~"
# Civ 1's first unit gets type 1 in the type chooser, Shift-Tab reaches DONE, F4 leaves the list:
# the counters of types 0 and 1 change, and the units' region is written.
RETYPE_FIRST_UNIT = b"\r\r\r\x1b[B\r\x1b[Z\r\x1bOS" + F10
TEMP_NAME = re.compile(r"^\.(.+)\.tessaly-[a-z0-9]{6}$")
COUNTERS_AT, COUNTERS_END = 344, 792
UNDONE = "an interrupted save was undone; the file holds its old content"


def journal_of(game):
    """The journal an in-place save of `game` keeps beside it while it writes."""
    folder, name = os.path.split(game)
    return os.path.join(folder, f".{name}.tessaly-journal")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def sample(ctx, path):
    subprocess.run([ctx.mksave, path], check=True)
    return read(path)


def leftovers(folder):
    """The temporary files of a save found in the folder."""
    return sorted(n for n in os.listdir(folder) if TEMP_NAME.match(n))


def traceable_env():
    """The environment for a program run under strace: a sanitizer build's leak check cannot
    work under ptrace."""
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    return env


def run_tessaly(ctx, game, keys, preexec_fn=None, timeout=60):
    return subprocess.run([ctx.tessaly, game], input=keys, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, preexec_fn=preexec_fn, timeout=timeout)


def describe(r):
    return f"exit status {r.returncode}, standard error {r.stderr.decode(errors='replace')!r}"


@contextlib.contextmanager
def small_tmpfs(ctx, size):
    """A tmpfs of `size` bytes mounted for the case, unmounted after it."""
    point = os.path.join(ctx.tmp, "tmpfs")
    os.mkdir(point)
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", point],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise Skip(f"cannot mount a tmpfs here (needs root): {r.stderr.strip()}")
    try:
        yield point
    finally:
        subprocess.run(["umount", "-l", point], check=False)


def fill(folder):
    """Writes a filler file until the file system has no block left."""
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\xee" * 4096)
        except OSError:
            pass
        try:
            while True:
                f.write(b"\xee")
        except OSError:
            pass
    st = os.statvfs(folder)
    if st.f_bavail != 0:
        raise TestFailure(f"the tmpfs still has {st.f_bavail} free blocks after filling it")


def full_disk_case(in_place):
    def test(ctx):
        """A save whose units' region is a hole in the file, on a full file system: the save
        fails with the disk full and the file keeps every byte it had."""
        original = sample(ctx, os.path.join(ctx.tmp, "sample.sav"))
        with small_tmpfs(ctx, 256 * 1024) as disk:
            game = os.path.join(disk, "game.sav")
            # The units' region left unwritten: whole pages of it take no block yet.
            with open(game, "wb") as f:
                f.write(original[:UNITS_AT])
                f.seek(UNITS_END)
                f.write(original[UNITS_END:])
            before = read(game)
            names = ["game.sav"]
            if in_place:
                os.link(game, os.path.join(disk, "other.sav"))  # a hard link: saved in place
                names.append("other.sav")
            fill(disk)
            r = run_tessaly(ctx, game, RETYPE_FIRST_UNIT)
            if r.returncode != 1 or b"No space left on device" not in r.stderr:
                raise TestFailure(f"expected exit status 1 and the disk full: {describe(r)}")
            if read(game) != before:
                changed = [i for i, (a, b) in enumerate(zip(read(game), before)) if a != b]
                raise TestFailure(f"the file changed although the save failed: bytes "
                                  f"{changed[:8]}{' ...' if len(changed) > 8 else ''}")
            left = sorted(n for n in os.listdir(disk) if n != "filler")
            if left != names:
                raise TestFailure(f"the folder holds {left}, expected {names}")
    return test


def test_file_size_limit(ctx):
    """F10 with no edit under a file-size limit of 12 KiB: the save fails with the reason named
    and the file is unchanged. SIGXFSZ is ignored in the child, so that the limit shows as the
    write's error (the program is to ignore it too)."""
    game = os.path.join(ctx.tmp, "game.sav")
    before = sample(ctx, game)

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (12 * 1024, 12 * 1024))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

    r = run_tessaly(ctx, game, F10, preexec_fn=limit)
    if r.returncode != 1 or b"File too large" not in r.stderr:
        raise TestFailure(f"expected exit status 1 naming the size limit: {describe(r)}")
    if read(game) != before:
        raise TestFailure("the file changed although the save failed")
    if leftovers(ctx.tmp):
        raise TestFailure(f"temporary files left: {leftovers(ctx.tmp)}")


class SlowRun:
    """tessaly under strace, each call a save makes slowed down; `save_began()` waits until
    the program opens the file for writing, which a save does first."""

    CALLS = "openat,fchown,fchmod,fsync,rename,unlink,pwrite64,write"
    DELAYED = "openat,fchown,fchmod,fsync,rename,unlink,pwrite64"

    def __init__(self, ctx, game, keys, inject=None):
        self.trace = os.path.join(ctx.tmp, "trace")
        # With -f each line starts with the pid that made the call.
        self.opening = re.compile(rf'^(\d+) +openat\(AT_FDCWD, "{re.escape(game)}", O_RDWR', re.M)
        self.pid = None
        with contextlib.suppress(FileNotFoundError):
            os.remove(self.trace)
        self.tracer = subprocess.Popen(
            ["strace", "-f", "-qq", "-o", self.trace, "-e", f"trace={self.CALLS}",
             "-e", f"inject={inject or self.DELAYED + ':delay_exit=15000'}", ctx.tessaly, game],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=traceable_env())
        self.tracer.stdin.write(keys)
        self.tracer.stdin.close()

    def save_began(self, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.tracer.poll() is None:
            found = None
            with contextlib.suppress(FileNotFoundError), open(self.trace) as f:
                found = self.opening.search(f.read())
            if found:
                self.pid = int(found.group(1))
                return True
            time.sleep(0.0005)
        return False

    def kill(self):
        """SIGKILL to the traced program, which strace started: no other process."""
        if self.pid is None:
            return
        # A program that has just ended needs no kill: its /proc entry is gone (or going).
        with contextlib.suppress(FileNotFoundError, ProcessLookupError), \
                open(f"/proc/{self.pid}/stat") as f:
            parent = int(f.read().rsplit(")", 1)[1].split()[1])
            if parent == self.tracer.pid:
                os.kill(self.pid, signal.SIGKILL)

    def wait(self):
        self.tracer.wait(timeout=60)
        return self.tracer.returncode, self.tracer.stderr.read()


def civ2_retype_keys(old):
    """Gives civ 2's first unit type 1, or type 2 where it has type 1: each save changes both
    regions, the counters of the two types and the unit's record."""
    first = next(at for at in range(UNITS_AT + BLOCK, UNITS_AT + 2 * BLOCK, 12)
                 if old[at + 3] != 255)
    downs = 2 if old[first + 3] == 1 else 1
    return b"\x1b[B\r\r\r" + b"\x1b[B" * downs + b"\r\x1b[Z\r\x1bOS" + F10


def crash_case(in_place):
    def test(ctx):
        """Key-script saves killed with SIGKILL at random moments of the save, whose system
        calls strace slows down; CRASH_KILLS kills (24 unless set). After each kill the file
        is old or new, or, written in place (a second hard link), torn with the save's journal
        beside it; the next start undoes that save, and then the file is exactly the old or
        exactly the new content, with at most one temporary file more beside it, which the
        next run ignores."""
        require_tools("strace")
        rng = random.Random(int(os.environ.get("CRASH_SEED", time.time_ns())))
        kills = int(os.environ.get("CRASH_KILLS", "24"))
        game = os.path.join(ctx.tmp, "game.sav")
        sample(ctx, game)
        users = {"game.sav"}
        if in_place:
            os.link(game, os.path.join(ctx.tmp, "link.sav"))
            users.add("link.sav")
        scratch = os.path.join(ctx.tmp, "scratch")
        os.mkdir(scratch)

        def expected_after(old):
            """What an uninterrupted run makes of `old`."""
            copy = os.path.join(scratch, "game.sav")
            write(copy, old)
            r = run_tessaly(ctx, copy, civ2_retype_keys(old))
            if r.returncode != 0:
                raise TestFailure(f"an uninterrupted save failed: {describe(r)}")
            new = read(copy)
            if new == old:
                raise TestFailure("the key script changes nothing: old and new cannot be told "
                                  "apart")
            return new

        # One whole slowed run: it must work under strace, and it tells how long a save takes.
        old = read(game)
        new = expected_after(old)
        run = SlowRun(ctx, game, civ2_retype_keys(old))
        began = run.save_began()
        start = time.monotonic()
        status, err = run.wait()
        span = time.monotonic() - start
        if status != 0 or not began or read(game) != new:
            if b"ptrace" in err or b"inject" in err:
                raise Skip(f"strace cannot trace or inject here: {err.decode(errors='replace')}")
            raise TestFailure(f"the slowed save failed: exit status {status}, {err!r}")

        outcomes = {"old": 0, "new": 0, "undone": 0}
        for n in range(1, kills + 1):
            old = read(game)
            new = expected_after(old)
            before = set(leftovers(ctx.tmp))
            run = SlowRun(ctx, game, civ2_retype_keys(old))
            if run.save_began():
                time.sleep(rng.uniform(0, span))
            run.kill()
            run.wait()

            journal = os.path.exists(journal_of(game))
            if not (in_place and journal) and read(game) not in (old, new):
                raise TestFailure(f"kill {n}: the file is neither old nor new, and no journal "
                                  f"lies beside it")
            # The next start, with keys that end before F10: it undoes an interrupted save.
            r = run_tessaly(ctx, game, b"")
            undone = UNDONE.encode() in r.stderr
            if r.returncode != 1 or undone != journal:
                raise TestFailure(f"kill {n}: the start after it, with a journal "
                                  f"{'' if journal else 'not '}there: {describe(r)}")
            now = read(game)
            if now not in (old, new) or os.path.exists(journal_of(game)):
                raise TestFailure(f"kill {n}: after the next start the file is "
                                  f"{'old or new' if now in (old, new) else 'neither old nor new'}"
                                  f"{' and the journal is still there' if journal else ''}")
            outcomes["undone" if undone else "old" if now == old else "new"] += 1
            added = set(leftovers(ctx.tmp)) - before
            if len(added) > 1:
                raise TestFailure(f"kill {n}: more than one temporary file left: {sorted(added)}")
            if any(TEMP_NAME.match(name).group(1) != "game.sav" for name in added):
                raise TestFailure(f"kill {n}: a temporary file of another name: {sorted(added)}")
            extra = set(os.listdir(ctx.tmp)) - users - {"scratch", "trace"} - \
                set(leftovers(ctx.tmp))
            if extra:
                raise TestFailure(f"kill {n}: files left beside the game: {sorted(extra)}")

        # The temporary files the kills left do not disturb the next save.
        old = read(game)
        new = expected_after(old)
        r = run_tessaly(ctx, game, civ2_retype_keys(old))
        if r.returncode != 0 or read(game) != new:
            raise TestFailure(f"the save after the kills failed: {describe(r)}")
        print(f"kills left the old file {outcomes['old']} times, the new one {outcomes['new']} "
              f"times, and a save the next start undid {outcomes['undone']} times; "
              f"{len(leftovers(ctx.tmp))} temporary files were left")
    return test


def test_journal_rollback(ctx):
    """An in-place save (a second hard link) killed between its two writes, the counters new
    and the units old: --list and -n refuse the file, naming the journal; the next edit undoes
    the save, says so in one line, and the file is the old one byte for byte. A copy of the
    torn file and its journal (another inode) is refused for saving, and left as it is."""
    require_tools("strace")
    game = os.path.join(ctx.tmp, "game.sav")
    old = sample(ctx, game)
    os.link(game, os.path.join(ctx.tmp, "link.sav"))
    # The first pwrite64 of the file is the counters' (the journal's magic is written with
    # pwrite64 too): that one is held for long, and the program killed while it is.
    run = SlowRun(ctx, game, civ2_retype_keys(old), inject="pwrite64:delay_exit=8000000:when=2")
    if not run.save_began():
        raise TestFailure(f"the save did not begin: {run.wait()}")
    deadline = time.monotonic() + 30
    while read(game)[COUNTERS_AT:COUNTERS_END] == old[COUNTERS_AT:COUNTERS_END]:
        if time.monotonic() > deadline or run.tracer.poll() is not None:
            raise TestFailure(f"the counters were never written: {run.wait()}")
        time.sleep(0.005)
    run.kill()
    run.wait()
    torn = read(game)
    if torn[UNITS_AT:UNITS_END] != old[UNITS_AT:UNITS_END] or \
            not os.path.exists(journal_of(game)):
        raise TestFailure("the kill did not land between the two writes with the journal there")

    for mode in (["--list"], ["-n", "--keys", "F10"]):
        r = subprocess.run([ctx.tessaly, *mode, game], capture_output=True, timeout=30)
        if r.returncode != 1 or journal_of(game).encode() not in r.stderr or read(game) != torn:
            raise TestFailure(f"{mode[0]} with a journal beside the file: {describe(r)}")

    copies = os.path.join(ctx.tmp, "copies")
    os.mkdir(copies)
    copy = os.path.join(copies, "game.sav")
    write(copy, torn)
    write(journal_of(copy), read(journal_of(game)))
    r = run_tessaly(ctx, copy, F10)
    if r.returncode != 1 or b"names another file" not in r.stderr or read(copy) != torn or \
            not os.path.exists(journal_of(copy)):
        raise TestFailure(f"the copy with another file's journal: {describe(r)}")

    r = run_tessaly(ctx, game, b"")
    lines = r.stderr.decode(errors="replace").splitlines()
    if r.returncode != 1 or not lines or lines[0] != f"tessaly: {game}: {UNDONE}":
        raise TestFailure(f"the next start did not say that it undid the save: {describe(r)}")
    if read(game) != old or os.path.exists(journal_of(game)):
        raise TestFailure("the next start did not put the old bytes back and remove the journal")
    if sorted(os.listdir(ctx.tmp)) != ["copies", "game.sav", "link.sav", "trace"]:
        raise TestFailure(f"files left beside the game: {sorted(os.listdir(ctx.tmp))}")


# ---------------------------------------------------------------------------------------------
# At the terminal: a save refused or failed keeps the edit going

TITLE = "KALDERON TROOP DEPLOYMENT EDITOR"
NOTICE_ROW, MESSAGE_ROW, NOTE_COLUMN = 16, 18, 8
WHITE, RED = 15, 4


def row_shows(row, text, fg=WHITE, bg=RED):
    """A check that `text` stands at the note column of `row`, in these colours."""
    def check(s):
        got = s.text(NOTE_COLUMN, row, len(text))
        if got != text:
            return f"row {row} reads {s.row_text(row)!r}, expected {text!r}"
        for i in range(len(text)):
            if s.cell(NOTE_COLUMN + i, row).colours() != (fg, bg):
                return f"({NOTE_COLUMN + i},{row}) is {s.cell(NOTE_COLUMN + i, row)!r}"
        return True
    return check


def civ_screen_up(s):
    return s.text(8, 2, len(TITLE)) == TITLE or f"no civ screen: {s.row_text(2)!r}"


def saved_by_key_script(ctx, content, keys=F10):
    """What a save of `content` with these keys writes, from a copy."""
    copy = os.path.join(ctx.tmp, "copy.sav")
    write(copy, content)
    r = run_tessaly(ctx, copy, keys)
    if r.returncode != 0:
        raise TestFailure(f"the key-script save of a copy failed: {describe(r)}")
    saved = read(copy)
    os.remove(copy)
    return saved


def end_saved(t, what):
    status = t.wait_exit()
    if status != 0:
        raise TestFailure(f"exit status {status} {what}, expected 0\n{t.stderr()}")


def test_changed_on_disk(ctx):
    """The game writes the file while the editor has it open: F10 shows that the file changed
    and writes nothing; the edit goes on; F10 again writes over it, keeping the bytes the file
    holds now outside the two regions."""
    game = os.path.join(ctx.tmp, "game.sav")
    original = sample(ctx, game)
    newer = bytearray(original)
    newer[100] ^= 0xFF                       # outside the regions: the game's, kept
    newer[UNITS_AT + BLOCK + 1] ^= 0x0F      # a unit the game moved: the editor's wins
    newer = bytes(newer)
    regions = saved_by_key_script(ctx, original)
    expected = bytearray(newer)
    for start, end in ((344, 792), (UNITS_AT, UNITS_END)):
        expected[start:end] = regions[start:end]
    with Terminal(ctx.tmp, 80, 25) as t:
        t.start([ctx.tessaly, game])
        t.wait_screen(civ_screen_up, "the civ screen")
        write(game, newer)
        t.keys("F10")
        t.wait_screen(row_shows(MESSAGE_ROW, "** FILE CHANGED ON DISK SINCE IT WAS LOADED: "
                                             "F10 AGAIN OVERWRITES IT **"),
                      "the message that the file changed")
        if read(game) != newer or t.status() is not None:
            raise TestFailure("the first F10 wrote the file or ended the edit")
        t.keys("F10")
        end_saved(t, "after F10 again")
    if read(game) != bytes(expected):
        raise TestFailure("F10 again did not write the edit over the newer file as expected")


@contextlib.contextmanager
def read_only_folder(ctx):
    """A folder that is a read-only bind mount of another, and a way to make it writable."""
    source, view = os.path.join(ctx.tmp, "source"), os.path.join(ctx.tmp, "view")
    os.mkdir(source)
    os.mkdir(view)
    r = subprocess.run(["mount", "--bind", source, view], capture_output=True, text=True)
    if r.returncode != 0:
        raise Skip(f"cannot bind-mount a folder here (needs root): {r.stderr.strip()}")
    try:
        r = subprocess.run(["mount", "-o", "remount,bind,ro", view], capture_output=True,
                           text=True)
        if r.returncode != 0:
            raise Skip(f"cannot make a bind mount read-only here: {r.stderr.strip()}")

        def make_writable():
            subprocess.run(["mount", "-o", "remount,bind,rw", view], check=True)
        yield source, view, make_writable
    finally:
        subprocess.run(["umount", "-l", view], check=False)


def test_read_only(ctx):
    """A saved game on a read-only mount: the notice from the start; F10 shows that the changes
    were not saved and the edit goes on; once the mount is writable F10 saves, exit status 0."""
    with read_only_folder(ctx) as (source, view, make_writable):
        original = sample(ctx, os.path.join(source, "game.sav"))
        expected = saved_by_key_script(ctx, original)
        game = os.path.join(view, "game.sav")
        with Terminal(ctx.tmp, 80, 25) as t:
            t.start([ctx.tessaly, game])
            t.wait_screen(row_shows(NOTICE_ROW, "READ-ONLY: F10 CANNOT SAVE (Read-only file "
                                                "system)"), "the read-only notice")
            t.keys("F10")
            t.wait_screen(row_shows(MESSAGE_ROW, "** CHANGES NOT SAVED: Read-only file system **"),
                          "the message that the changes were not saved")
            t.keys("Down")  # the edit goes on; the message goes with the next key
            t.wait_screen(lambda s: (s.cell(12, 7).colours() == (15, 4) and
                                     s.text(NOTE_COLUMN, MESSAGE_ROW, 10).strip() == "") or
                          f"civ 2 not highlighted or the message still there:\n{s.dump()}",
                          "civ 2 highlighted, the message gone")
            if t.status() is not None or read(game) != original:
                raise TestFailure("the failed save ended the edit or changed the file")
            make_writable()
            t.keys("F10")
            end_saved(t, "after F10 on the writable mount")
        if read(game) != expected:
            raise TestFailure("the save on the writable mount did not write the edit")
        if sorted(os.listdir(source)) != ["game.sav"]:
            raise TestFailure(f"files left beside the game: {os.listdir(source)}")


def test_brimlow_full_disk(ctx):
    """brimlow on a full disk with no config.pin yet: "Disk full", and no file left behind."""
    with small_tmpfs(ctx, 64 * 1024) as disk:
        fill(disk)
        r = subprocess.run([ctx.brimlow], cwd=disk, input=b"5\n", capture_output=True,
                           timeout=30)
        out = r.stdout.decode(errors="replace")
        if r.returncode != 1 or "Disk full in module brimlow  at address 0009:0001" not in out:
            raise TestFailure(f"expected the disk-full report and exit status 1: exit status "
                              f"{r.returncode}, output {out!r}")
        if os.path.exists(os.path.join(disk, "config.pin")):
            raise TestFailure("config.pin was left behind")


def test_brimlow_fsync(ctx):
    """A successful brimlow flushes config.pin to disk before it ends: strace counts an fsync."""
    require_tools("strace")
    work = os.path.join(ctx.tmp, "game")
    os.mkdir(work)
    counts = os.path.join(ctx.tmp, "counts")
    r = subprocess.run(["strace", "-f", "-c", "-o", counts, ctx.brimlow], cwd=work,
                       input=b"5\n", capture_output=True, timeout=60, env=traceable_env())
    if r.returncode != 0:
        raise TestFailure(f"brimlow failed under strace: exit status {r.returncode}, "
                          f"{r.stdout!r} {r.stderr!r}")
    if read(os.path.join(work, "config.pin"))[11] != 5:
        raise TestFailure("the count was not written")
    with open(counts) as f:
        summary = f.read()
    if not re.search(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+\d+\s+(\d+\s+)?fsync$", summary, re.M):
        raise TestFailure(f"no fsync among the system calls:\n{summary}")


# ---------------------------------------------------------------------------------------------
# Writes by others during the save, and what the copy keeps

def traced_save(ctx, game, keys, trace, calls, inject, args=()):
    """tessaly on `game` under strace, which writes the calls named in `calls` to `trace` and
    slows them as `inject` says; the keys are sent and standard input closed."""
    with contextlib.suppress(FileNotFoundError):
        os.remove(trace)
    run = subprocess.Popen(["strace", "-qq", "-o", trace, "-e", f"trace={calls}",
                            "-e", f"inject={inject}", ctx.tessaly, *args, game],
                           stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, env=traceable_env())
    run.stdin.write(keys)
    run.stdin.close()
    return run


def wait_for_trace(run, trace, pattern, what, timeout=60):
    """Waits until a line of the trace matches `pattern`."""
    found = re.compile(pattern, re.M)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and run.poll() is None:
        with contextlib.suppress(FileNotFoundError), open(trace) as f:
            if found.search(f.read()):
                return
        time.sleep(0.001)
    run.wait(timeout=60)
    err = run.stderr.read()
    if b"ptrace" in err or b"inject" in err:
        raise Skip(f"strace cannot trace or inject here: {err.decode(errors='replace')}")
    raise TestFailure(f"{what} never came: exit status {run.returncode}, {err!r}")


def test_lock_held_by_another(ctx):
    """Another program holds a lock on the file for longer than the save waits: the save writes
    nothing and says why, exit status 1."""
    game = os.path.join(ctx.tmp, "game.sav")
    before = sample(ctx, game)
    with open(game, "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX)
        r = run_tessaly(ctx, game, RETYPE_FIRST_UNIT)
    if r.returncode != 1 or b"another program kept it locked for 5 seconds" not in r.stderr:
        raise TestFailure(f"expected exit status 1 naming the lock: {describe(r)}")
    if read(game) != before or sorted(os.listdir(ctx.tmp)) != ["game.sav"]:
        raise TestFailure(f"the file changed or files were left: {os.listdir(ctx.tmp)}")


def test_second_save_waits(ctx):
    """Two saves of one file: the first, its rename held back by strace, has the file locked
    since its last look; the second, started then, waits for the lock, finds the file changed
    by the first and writes nothing (exit status 1). Without the lock both would end with exit
    status 0 and the first's rename would undo the second's save."""
    require_tools("strace")
    game = os.path.join(ctx.tmp, "game.sav")
    expected = saved_by_key_script(ctx, sample(ctx, game), RETYPE_FIRST_UNIT)
    trace = os.path.join(ctx.tmp, "trace")
    first = traced_save(ctx, game, RETYPE_FIRST_UNIT, trace, "rename",
                        "rename:delay_enter=2000000")
    # strace writes the call's first half as it is entered, before the delay.
    wait_for_trace(first, trace, r"^rename\(.*\.tessaly-", "the first save's rename")
    second = run_tessaly(ctx, game, RETYPE_FIRST_UNIT)
    first.wait(timeout=60)
    if first.returncode != 0:
        raise TestFailure(f"the first save failed: exit status {first.returncode}, "
                          f"{first.stderr.read()!r}")
    if second.returncode != 1 or b"changed on disk" not in second.stderr:
        raise TestFailure(f"expected the second save refused, the file changed: "
                          f"{describe(second)}")
    if read(game) != expected:
        raise TestFailure("the file does not hold the first save")


def test_changed_during_backup(ctx):
    """A save with -b whose backup copy strace slows down, while another program renames a new
    version over the file, or writes a byte into it: the save writes nothing and says the file
    changed; the file keeps the other program's bytes, and neither a backup nor a temporary
    file is left."""
    require_tools("strace")
    for how in ("rename", "write"):
        folder = os.path.join(ctx.tmp, how)
        os.mkdir(folder)
        game = os.path.join(folder, "game.sav")
        newer = bytearray(sample(ctx, game))
        newer[100] ^= 0xFF
        trace = os.path.join(ctx.tmp, "trace")
        # The second fsync is the backup copy's, after the new copy's.
        run = traced_save(ctx, game, RETYPE_FIRST_UNIT, trace, "openat,fsync",
                          "fsync:delay_enter=1000000:when=2", args=["-b"])
        wait_for_trace(run, trace, r'^openat\(.*/\.game\.sav~\.tessaly-[a-z0-9]{6}", .*O_CREAT',
                       "the backup copy")
        if how == "rename":
            write(os.path.join(folder, "newer"), newer)
            os.rename(os.path.join(folder, "newer"), game)
        else:
            with open(game, "r+b") as f:
                f.seek(100)
                f.write(newer[100:101])
        run.wait(timeout=60)
        err = run.stderr.read()
        if run.returncode != 1 or b"changed on disk" not in err:
            raise TestFailure(f"{how}: expected the save refused, the file changed: exit "
                              f"status {run.returncode}, {err!r}")
        if read(game) != bytes(newer):
            raise TestFailure(f"{how}: the file does not hold the other program's bytes")
        if os.listdir(folder) != ["game.sav"]:
            raise TestFailure(f"{how}: files left beside the game: {os.listdir(folder)}")


FS_IOC_GETFLAGS, FS_IOC_SETFLAGS = 0x80086601, 0x40086602
FS_NODUMP_FL, FS_NOATIME_FL = 0x40, 0x80


def attribute_flags(path, set_to=None):
    """The file's attribute flags (as lsattr shows them); with `set_to`, set first."""
    with open(path, "rb") as f:
        if set_to is not None:
            fcntl.ioctl(f, FS_IOC_SETFLAGS, struct.pack("q", set_to))
        return struct.unpack("q", fcntl.ioctl(f, FS_IOC_GETFLAGS, bytes(8)))[0] & 0xFFFFFFFF


def default_acl(user, perms):
    """A default ACL in the kernel's form: the owner rw, `user` with `perms`, the group r, the
    mask, the others nothing."""
    entries = [(0x01, 6, 0xFFFFFFFF), (0x02, perms, user), (0x04, 4, 0xFFFFFFFF),
               (0x10, perms | 4, 0xFFFFFFFF), (0x20, 0, 0xFFFFFFFF)]
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *e) for e in entries)


def test_attributes_kept(ctx):
    """A save by rename gives the new file the old one's attribute flags (chattr +d +A), and
    no ACL from a default ACL its folder got after the file was made."""
    checked = []
    folder = os.path.join(ctx.tmp, "flags")
    os.mkdir(folder)
    game = os.path.join(folder, "game.sav")
    sample(ctx, game)
    try:
        flags = attribute_flags(game, attribute_flags(game) | FS_NODUMP_FL | FS_NOATIME_FL)
    except OSError:
        flags = None
    if flags is not None:
        inode = os.stat(game).st_ino
        r = run_tessaly(ctx, game, RETYPE_FIRST_UNIT)
        if r.returncode != 0 or os.stat(game).st_ino == inode:
            raise TestFailure(f"expected a save by rename: {describe(r)}")
        if attribute_flags(game) != flags:
            raise TestFailure(f"the flags were {flags:#x}, now {attribute_flags(game):#x}")
        checked.append("attribute flags")

    folder = os.path.join(ctx.tmp, "acl")
    os.mkdir(folder)
    game = os.path.join(folder, "game.sav")
    sample(ctx, game)
    os.chmod(game, 0o640)
    try:
        os.setxattr(folder, "system.posix_acl_default", default_acl(65534, 6))
    except OSError:
        pass
    else:
        r = run_tessaly(ctx, game, RETYPE_FIRST_UNIT)
        if r.returncode != 0:
            raise TestFailure(f"the save failed: {describe(r)}")
        if os.listxattr(game) or os.stat(game).st_mode & 0o7777 != 0o640:
            raise TestFailure(f"the file took the folder's ACL: {os.listxattr(game)}, mode "
                              f"{os.stat(game).st_mode & 0o7777:o}")
        checked.append("ACL")
    if not checked:
        raise Skip("this file system keeps neither attribute flags nor ACLs")
    print("checked: " + ", ".join(checked))


def test_holes_kept(ctx):
    """Sparse saved games of 10 MiB (saved by rename) and 1 GiB (written in place), saved with
    -b: the file and its backup keep their holes, and the bytes are right."""
    head = sample(ctx, os.path.join(ctx.tmp, "head.sav"))
    expected = saved_by_key_script(ctx, head, RETYPE_FIRST_UNIT)
    for size in (10 << 20, 1 << 30):
        game = os.path.join(ctx.tmp, "game.sav")
        with open(game, "wb") as f:
            f.write(head)
            f.seek(size - 1)
            f.write(b"\x01")
        if os.stat(game).st_blocks * 512 > 1 << 20:
            raise Skip("this file system keeps no holes")
        r = subprocess.run([ctx.tessaly, "-b", game], input=RETYPE_FIRST_UNIT,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        if r.returncode != 0:
            raise TestFailure(f"the save of {size} bytes failed: {describe(r)}")
        for path, start in ((game, expected), (game + "~", head)):
            st = os.stat(path)
            with open(path, "rb") as f:
                begins = f.read(len(start))
                f.seek(size - 4096)
                ends = f.read()
            if begins != start or ends != bytes(4095) + b"\x01" or st.st_size != size:
                raise TestFailure(f"{os.path.basename(path)} of {size} bytes holds wrong bytes")
            if st.st_blocks * 512 > 1 << 20:
                raise TestFailure(f"{os.path.basename(path)} of {size} bytes holds "
                                  f"{st.st_blocks * 512} bytes of blocks")
        os.remove(game)
        os.remove(game + "~")


TESTS = {
    "save.full_disk": full_disk_case(in_place=False),
    "save.full_disk_in_place": full_disk_case(in_place=True),
    "save.file_size_limit": test_file_size_limit,
    "save.crash": crash_case(in_place=False),
    "save.crash_in_place": crash_case(in_place=True),
    "save.journal_rollback": test_journal_rollback,
    "save.changed_on_disk": test_changed_on_disk,
    "save.read_only": test_read_only,
    "brimlow.full_disk": test_brimlow_full_disk,
    "brimlow.fsync": test_brimlow_fsync,
    "save.lock_held_by_another": test_lock_held_by_another,
    "save.second_save_waits": test_second_save_waits,
    "save.changed_during_backup": test_changed_during_backup,
    "save.attributes_kept": test_attributes_kept,
    "save.holes_kept": test_holes_kept,
}
