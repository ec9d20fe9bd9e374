"""End-to-end cases of the terminal edge: repainting, suspending in a shell with job control,
terminals that cannot show a full screen, signals during the save, and standard output that
fails. e2e.py runs them; the helpers come from there."""

import os
import pty
import select
import signal
import subprocess
import sys
import time

from term import Skip, Terminal, TestFailure, require_tools


def _e2e():
    """The runner's module (e2e.py, run as the main program), for its helpers."""
    return sys.modules.get("e2e") or sys.modules["__main__"]


def _game(ctx, name="game.sav"):
    e2e = _e2e()
    path = os.path.join(ctx.tmp, name)
    return path, e2e.make_sample(ctx, path)


# ---------------------------------------------------------------------------------------------
# In tmux

def test_ctrl_l_after_stray_text(ctx):
    """Text that someone else writes to the terminal (a broadcast, a background job) shifts the
    screen; Ctrl-L draws it whole again, and the edit is as it was."""
    e2e = _e2e()
    game, save = _game(ctx)
    with Terminal(ctx.tmp, 80, 25) as t:
        e2e.start_tessaly(ctx, t, game)
        t.wait_screen(e2e.civ_screen(save, 1).mismatches, "the civ selection screen")
        t.keys("Down")
        t.wait_screen(e2e.civ_screen(save, 2).mismatches, "civ 2 highlighted")
        with open(t.pane_format("#{pane_tty}"), "wb", buffering=0) as tty:
            tty.write(b"\r\n\x1b[0mBroadcast message from root: STRAY TEXT\r\n\r\n")
        t.wait_screen(lambda s: s.find("STRAY TEXT") is not None, "the stray text on the screen")
        t.keys("C-l")
        t.wait_screen(e2e.civ_screen(save, 2).mismatches, "the civ screen repainted whole")
        t.keys("Down")  # Ctrl-L reached no screen: the highlight moves on from civ 2
        t.wait_screen(e2e.civ_screen(save, 3).mismatches, "civ 3 highlighted")
        e2e.end_with(t, ["F10"], 0, "after F10")
    e2e.expect_file(game, save.written_back(), "after F10")


def test_suspend_in_a_shell(ctx):
    """In an interactive shell: Ctrl-Z gives the shell its screen back and fg the whole editor
    again; started with & it stops at once without drawing, and fg starts it for real."""
    e2e = _e2e()
    require_tools("bash")
    game, save = _game(ctx)
    prompt = "E2E$ "
    with Terminal(ctx.tmp, 80, 25) as t:
        t.start(["sh", "-c", "exec bash --norc --noprofile -i 2>&1"], env={"PS1": prompt})

        def at_prompt(what):
            t.wait_screen(lambda s: any(s.row_text(r) == prompt.rstrip()
                                        for r in range(1, s.height + 1)), what)

        def main_screen(what):
            if t.pane_format("#{alternate_on} #{cursor_flag}") != "0 1":
                raise TestFailure(f"{what}: the terminal is not on its main screen with the "
                                  "cursor shown")

        at_prompt("the shell's prompt")
        command = f"{ctx.tessaly} {game}"
        t.type(command)
        t.keys("Enter")
        t.wait_screen(e2e.civ_screen(save, 1).mismatches, "the civ selection screen")
        t.keys("Down")
        t.wait_screen(e2e.civ_screen(save, 2).mismatches, "civ 2 highlighted")
        t.keys("C-z")
        t.wait_screen(lambda s: s.find("Stopped") is not None, "the shell's word that it stopped")
        main_screen("after Ctrl-Z")
        t.type("fg")
        t.keys("Enter")
        t.wait_screen(e2e.civ_screen(save, 2).mismatches, "the civ screen again after fg")
        t.keys("Down")
        t.wait_screen(e2e.civ_screen(save, 3).mismatches, "the edit goes on")
        t.keys("F10")
        at_prompt("the prompt after F10")
        t.type("echo status=$?")
        t.keys("Enter")
        t.wait_screen(lambda s: s.find("status=0") is not None, "exit status 0")

        t.type("clear; " + command + " &")
        t.keys("Enter")
        deadline = time.monotonic() + 10
        while t.screen().find("Stopped") is None:
            if time.monotonic() > deadline:
                raise TestFailure(f"not stopped in the background:\n{t.screen().dump()}")
            time.sleep(0.3)
            t.type("jobs")  # the job's state, once it has stopped
            t.keys("Enter")
        main_screen("started in the background")
        if t.screen().find("KALDERON") is not None:
            raise TestFailure("drawn from the background")
        t.type("fg")
        t.keys("Enter")
        t.wait_screen(e2e.civ_screen(save, 1).mismatches, "the civ screen after fg")
        t.keys("F10")
        at_prompt("the prompt after the second F10")
        t.type("exit")
        t.keys("Enter")
        if t.wait_exit() != 0:
            raise TestFailure(f"the shell ended with {t.status()}")
        e2e.check_restored(t, full_screen=False)  # the shell cleared its screen
    e2e.expect_file(game, save.written_back(), "after the two F10")


# ---------------------------------------------------------------------------------------------
# On a pseudo-terminal of the test's own

def run_on_pty(argv, env, timeout=10):
    """Runs argv with standard input and output on a new pseudo-terminal and standard error
    on a pipe; returns (status, what reached the terminal, standard error)."""
    master, slave = pty.openpty()
    p = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=subprocess.PIPE, env=env,
                         start_new_session=True)
    os.close(slave)
    seen = b""
    deadline = time.monotonic() + timeout
    while p.poll() is None and time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                seen += os.read(master, 4096)
            except OSError:
                break
    try:
        # The terminal may say EIO as the program closes it, just before it has ended.
        p.wait(timeout=max(0.1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        p.kill()
        raise TestFailure(f"{argv} did not end on the pseudo-terminal")
    while select.select([master], [], [], 0.05)[0]:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    return p.wait(), seen, p.stderr.read().decode(errors="replace")


def env_with_term(value):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
    env.pop("TERM", None)
    if value is not None:
        env["TERM"] = value
    return env


def test_dumb_terminal(ctx):
    """TERM unset, empty or dumb at a terminal: one line on standard error, exit status 1,
    nothing sent to the terminal, and the file neither read nor written; a key script edits
    whatever TERM says."""
    e2e = _e2e()
    game, save = _game(ctx)
    for term, shown in (("dumb", "TERM=dumb"), ("", "TERM="), (None, "TERM not set")):
        before = os.stat(game)
        expected = (f"tessaly: this terminal ({shown}) cannot show a full screen; a key script "
                    "on standard input edits without one\n")
        # A missing file would be refused with its own message if it were looked at first.
        for target in (game, os.path.join(ctx.tmp, "missing.sav")):
            status, seen, err = run_on_pty([ctx.tessaly, target], env_with_term(term))
            if (status, err, seen) != (1, expected, b""):
                raise TestFailure(f"TERM {term!r}, {target}: status {status}, standard error "
                                  f"{err!r}, terminal got {seen!r}")
        after = os.stat(game)
        if (after.st_mtime_ns, after.st_atime_ns) != (before.st_mtime_ns, before.st_atime_ns):
            raise TestFailure(f"TERM {term!r}: the file was touched")
        r = subprocess.run([ctx.tessaly, game], input=b"\x1b[21~", capture_output=True,
                           env=env_with_term(term), timeout=20)
        if r.returncode != 0:
            raise TestFailure(f"a key script with TERM {term!r} ended with {r.returncode}: "
                              f"{r.stderr!r}")
    e2e.expect_file(game, save.written_back(), "after the key scripts")


# ---------------------------------------------------------------------------------------------
# Signals and the save

MOVE_FIRST_UNIT_OF_CIV2 = b"\x1b[B\r\r\t\t42\r\t7\r\t\r\x1bOS\x1b[21~"


def moved_first_unit_of_civ2(save):
    """The file as the key script above leaves it: civ 2's first unit at (42, 7)."""
    at = save.unit_at(save.live_slots(2)[0])
    save.data[at + 0] = 32  # opened in the form
    save.data[at + 1] = 42
    save.data[at + 2] = 7
    return save.written_back()


def tracee_of(tracer, program):
    """The pid of `program` once strace has started it (strace starts other children of its
    own first, to try ptrace out)."""
    wanted = os.path.realpath(program)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{tracer}/task/{tracer}/children") as f:
                children = [int(c) for c in f.read().split()]
        except FileNotFoundError:
            children = []
        for child in children:
            try:
                if os.readlink(f"/proc/{child}/exe") == wanted:
                    return child
            except OSError:
                pass
        time.sleep(0.01)
    raise TestFailure(f"strace did not start {program}")


# fsync's number by machine, as /proc/PID/syscall gives it.
FSYNC = {"x86_64": 74, "aarch64": 82, "riscv64": 82, "ppc64le": 118, "s390x": 118}


def held_in_fsync(pid):
    """The program stands in a tracing stop inside fsync (strace holding back its return),
    not in one of the stops of its start."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] != "t":
                return False
        with open(f"/proc/{pid}/syscall") as f:
            number = f.read().split()[0]
    except (FileNotFoundError, IndexError):
        return False
    expected = FSYNC.get(os.uname().machine)
    return expected is None or number == str(expected)


def signal_during_held_save(ctx, game, sig, held_us, how, **popen):
    """Runs the key script that moves civ 2's first unit on `game` under strace, which holds
    back the return of the save's first fsync for `held_us` microseconds, sends `sig` to the
    program while it waits there, and returns the finished process and its standard error."""
    p = subprocess.Popen(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
                          "-e", f"inject=fsync:delay_exit={held_us}:when=1", ctx.tessaly, game],
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, **popen)
    program = tracee_of(p.pid, ctx.tessaly)
    p.stdin.write(MOVE_FIRST_UNIT_OF_CIV2)
    p.stdin.close()
    deadline = time.monotonic() + 20
    while not held_in_fsync(program):
        if time.monotonic() > deadline or p.poll() is not None:
            raise TestFailure(f"{how}: the save never began")
        time.sleep(0.01)
    try:
        os.kill(program, sig)
    except ProcessLookupError:
        raise TestFailure(f"{how}: the program ended before the end of its save")
    try:
        p.wait(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        raise TestFailure(f"{how}: the program did not end after the save")
    return p, p.stderr.read().decode(errors="replace")


def test_signal_during_save(ctx):
    """SIGTERM while the save is under way, after the new content is written and before it
    takes the file's place (strace holds back the return of the save's first fsync): the save
    ends first and the file holds the new bytes, then the program ends by the signal, saying
    that the file was saved."""
    require_tools("strace")
    if subprocess.run(["strace", "-o", "/dev/null", "true"], capture_output=True).returncode:
        raise Skip("strace cannot trace here (ptrace refused)")
    game, save = _game(ctx)
    expected = moved_first_unit_of_civ2(save)
    # The save's first fsync is held back for three seconds: the signal comes then.
    p, err = signal_during_held_save(ctx, game, signal.SIGTERM, 3000000, "SIGTERM")
    _e2e().expect_file(game, expected, "after SIGTERM during the save")
    if p.returncode != -signal.SIGTERM:
        raise TestFailure(f"exit status {p.returncode}, expected death by SIGTERM: {err!r}")
    if "was saved" not in err:
        raise TestFailure(f"no word that the file was saved: {err!r}")


# The key script above as named keys.
MOVE_FIRST_UNIT_OF_CIV2_NAMED = "Down Enter Enter Tab Tab 42 Enter Tab 7 Enter Tab Enter F4 F10"

# The two ways of giving keys without a terminal: (name, extra arguments, standard input).
KEYS_WITHOUT_A_TERMINAL = (
    ("a key script", [], MOVE_FIRST_UNIT_OF_CIV2),
    ("--keys", ["--keys", MOVE_FIRST_UNIT_OF_CIV2_NAMED], b""),
)


def test_file_size_limit(ctx):
    """A file-size limit below the saved game's size (ulimit -f 20): the write fails and is
    reported, instead of SIGXFSZ ending the program in the middle of the save (torn, in place).
    A key script and --keys, each on the copy renamed over the file and on a file saved in place
    (it has a second hard link): the file keeps its old bytes and no temporary file is left."""
    import resource
    import cases_save

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (20 * 1024, 20 * 1024))

    for keys_name, args, script in KEYS_WITHOUT_A_TERMINAL:
        for in_place in (False, True):
            how = f"{keys_name}, {'in place' if in_place else 'the copy'}"
            folder = os.path.join(ctx.tmp, f"limit-{len(args)}-{int(in_place)}")
            os.mkdir(folder)
            game = os.path.join(folder, "game.sav")
            _e2e().make_sample(ctx, game)
            before = cases_save.read(game)
            if in_place:
                os.link(game, os.path.join(folder, "other.sav"))
            r = subprocess.run([ctx.tessaly, *args, game], input=script, capture_output=True,
                               preexec_fn=limit, timeout=20)
            err = r.stderr.decode(errors="replace")
            if r.returncode != 1 or "NOT saved" not in err or "File too large" not in err:
                raise TestFailure(f"{how}: exit status {r.returncode}, standard error {err!r}")
            if cases_save.read(game) != before:
                raise TestFailure(f"{how}: the file changed although the save failed")
            if cases_save.leftovers(folder):
                raise TestFailure(f"{how}: temporary files left: {cases_save.leftovers(folder)}")


# ---------------------------------------------------------------------------------------------
# Standard output

def test_stdout_that_fails(ctx):
    """A key script whose standard output cannot be written (a full device, a pipe whose reader
    has gone): the failure is said once on standard error, the save still happens and the exit
    status is 0; --keys writes nothing there, so nothing fails and nothing is said. --list,
    --map, --help and a dry run into a closed pipe say it and exit with status 1. A closed pipe
    never ends the program by SIGPIPE."""
    e2e = _e2e()
    # The unit list writes numbers through standard output on every key: many failed writes.
    ways = (
        ("a key script", [], b"\r" + b"\x1b[B" * 300 + b"\x1bOS" + MOVE_FIRST_UNIT_OF_CIV2),
        ("--keys",
         ["--keys", "Enter " + "Down " * 300 + "F4 " + MOVE_FIRST_UNIT_OF_CIV2_NAMED], b""),
    )
    for keys_name, args, script in ways:
        for how in ("/dev/full", "a closed pipe"):
            game, save = _game(ctx)
            expected = moved_first_unit_of_civ2(save)
            if how == "/dev/full":
                out = os.open("/dev/full", os.O_WRONLY)
                reason = "No space left on device"
            else:
                reader, out = os.pipe()
                os.close(reader)
                reason = "Broken pipe"
            try:
                r = subprocess.run([ctx.tessaly, *args, game], input=script, stdout=out,
                                   stderr=subprocess.PIPE, timeout=30)
            finally:
                os.close(out)
            err = r.stderr.decode(errors="replace")
            wanted = (f"tessaly: cannot write to standard output: {reason}\n" if not args
                      else "")
            if r.returncode != 0 or err != wanted:
                raise TestFailure(f"{keys_name}, {how}: exit status {r.returncode}, standard "
                                  f"error {err!r}, expected {wanted!r}")
            e2e.expect_file(game, expected, f"after {keys_name} with standard output {how}")

    # The modes that only print: the failed write is said and the exit status is 1.
    game, _ = _game(ctx)
    for args in (["--list", game], ["--map", game], ["--help"],
                 ["--dry-run", "--keys", "F10", game]):
        reader, out = os.pipe()
        os.close(reader)
        try:
            r = subprocess.run([ctx.tessaly, *args], stdout=out, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, timeout=30)
        finally:
            os.close(out)
        err = r.stderr.decode(errors="replace")
        if r.returncode != 1 or err != "tessaly: cannot write to standard output\n":
            raise TestFailure(f"{args[0]}: exit status {r.returncode}, standard error {err!r}")


# ---------------------------------------------------------------------------------------------
# Faults sent during the save

def test_fault_signal_during_save(ctx):
    """kill -SEGV (and -ABRT) while the save is under way (strace holds back the return of its
    first fsync), on the copy renamed over the file and on a file saved in place (a second hard
    link): the save ends first, the file holds the new bytes and no temporary file is left,
    then the program ends by the signal, saying that the file was saved."""
    import resource
    import cases_save
    require_tools("strace")
    if subprocess.run(["strace", "-o", "/dev/null", "true"], capture_output=True).returncode:
        raise Skip("strace cannot trace here (ptrace refused)")

    def no_core():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

    for sig in (signal.SIGSEGV, signal.SIGABRT):
        for in_place in (False, True):
            how = f"{sig.name}, {'in place' if in_place else 'the copy'}"
            folder = os.path.join(ctx.tmp, f"fault-{sig.name}-{int(in_place)}")
            os.mkdir(folder)
            game = os.path.join(folder, "game.sav")
            expected = moved_first_unit_of_civ2(_e2e().make_sample(ctx, game))
            if in_place:
                os.link(game, os.path.join(folder, "other.sav"))
            p, err = signal_during_held_save(ctx, game, sig, 2000000, how, preexec_fn=no_core,
                                             env=cases_save.traceable_env())
            _e2e().expect_file(game, expected, f"after {how} during the save")
            if cases_save.leftovers(folder):
                raise TestFailure(f"{how}: temporary files left: {cases_save.leftovers(folder)}")
            if p.returncode != -sig:
                raise TestFailure(f"{how}: exit status {p.returncode}, expected death by the "
                                  f"signal: {err!r}")
            if "was saved" not in err:
                raise TestFailure(f"{how}: no word that the file was saved: {err!r}")


# ---------------------------------------------------------------------------------------------
# Out of memory

def test_save_out_of_memory(ctx):
    """A 15 MiB saved game under an address-space limit that lets the program load it and
    edit, but not hold the whole new content that its copy is made of: each save fails as
    out of memory, the file keeps its bytes and no temporary file is left. A key script and
    --keys end with exit status 1; at the terminal the civ screen says it, and the edit goes
    on."""
    import resource
    import cases_save
    e2e = _e2e()
    game, _ = _game(ctx)
    small = cases_save.read(game)
    with open(game, "r+b") as f:
        f.truncate(15 << 20)
    big = cases_save.read(game)

    def under(limit):
        def set_limit():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        return set_limit

    # What the program needs to save the small file, found in steps of 1 MiB; the big one
    # needs 15 MiB more.
    trial = os.path.join(ctx.tmp, "trial.sav")
    need = None
    for mib in range(4, 65):
        cases_save.write(trial, small)
        r = subprocess.run([ctx.tessaly, "--keys", "F10", trial], capture_output=True,
                           preexec_fn=under(mib << 20), timeout=20)
        if r.returncode == 0:
            need = mib << 20
            break
    if need is None:
        raise Skip("this build does not run under a 64 MiB address-space limit (a sanitizer's "
                   "shadow memory)")
    limit = need + (4 << 20)

    for keys_name, args, script in KEYS_WITHOUT_A_TERMINAL:
        r = subprocess.run([ctx.tessaly, *args, game], input=script, capture_output=True,
                           preexec_fn=under(limit), timeout=20)
        err = r.stderr.decode(errors="replace")
        wanted = f"tessaly: changes NOT saved to {game}: out of memory\n"
        if r.returncode != 1 or err != wanted:
            raise TestFailure(f"{keys_name}: exit status {r.returncode}, standard error {err!r}, "
                              f"expected 1 and {wanted!r}")
        if cases_save.read(game) != big or cases_save.leftovers(ctx.tmp):
            raise TestFailure(f"{keys_name}: the file changed or a temporary file was left")

    with Terminal(ctx.tmp, 80, 25) as t:
        t.start(["sh", "-c", f"ulimit -v {limit // 1024} && exec \"$0\" \"$1\"", ctx.tessaly,
                 game])
        t.wait_screen(cases_save.civ_screen_up, "the civ screen")
        t.keys("F10")
        t.wait_screen(cases_save.row_shows(cases_save.MESSAGE_ROW,
                                           "** CHANGES NOT SAVED: out of memory **"),
                      "the note that the save ran out of memory")
        t.keys("Down")  # the edit goes on
        t.wait_screen(lambda s: s.cell(12, 7).colours() == (15, 4) or
                      f"civ 2 not highlighted:\n{s.dump()}", "civ 2 highlighted")
        e2e.end_with(t, ["C-c"], 130, "after Ctrl-C")
    if cases_save.read(game) != big or cases_save.leftovers(ctx.tmp):
        raise TestFailure("at the terminal: the file changed or a temporary file was left")


TESTS = {
    "terminal.ctrl_l_after_stray_text": test_ctrl_l_after_stray_text,
    "terminal.suspend_in_a_shell": test_suspend_in_a_shell,
    "terminal.dumb_terminal": test_dumb_terminal,
    "terminal.signal_during_save": test_signal_during_save,
    "terminal.file_size_limit": test_file_size_limit,
    "terminal.stdout_that_fails": test_stdout_that_fails,
    "terminal.fault_signal_during_save": test_fault_signal_during_save,
    "terminal.save_out_of_memory": test_save_out_of_memory,
}


# ---------------------------------------------------------------------------------------------
# Undo, the question before Ctrl-C, and the last line

QUESTION = "CTRL-C AGAIN QUITS WITHOUT SAVING 1 CHANGE"


def test_ctrl_c_asks_and_the_save_says(ctx):
    """At the screen, with a unit added (F2, then DONE): Ctrl-C asks on row 24, another key
    takes the question back and acts (Down moves to civ 2), F9 undoes the unit, and Ctrl-C
    then ends at once with status 130, the file unchanged. SIGINT from outside ends at once
    whatever is unsaved. After F10 standard error's last line says what the save changed."""
    e2e = _e2e()
    game, save = _game(ctx)
    original = bytes(save.data)

    def with_a_unit_added(t):
        e2e.start_tessaly(ctx, t, game)
        t.wait_screen(e2e.civ_screen(save, 1).mismatches, "the civ selection screen")
        t.keys("F2", "Up", "Enter")
        t.wait_screen(e2e.civ_screen(save, 1).mismatches, "the civ screen after the new unit")

    with Terminal(ctx.tmp, 80, 25) as t:
        with_a_unit_added(t)
        t.keys("C-c")
        t.wait_screen(e2e.colour_at(8, 24, 15, 4, QUESTION), "the question")
        t.keys("Down")
        t.wait_screen(e2e.civ_screen(save, 2).mismatches, "civ 2 highlighted, no question")
        t.keys("F9")
        t.wait_screen(e2e.colour_at(8, 24, 15, 0, "UNDONE: NEW UNIT"), "the note of the undo")
        e2e.end_with(t, ["C-c"], 130, "after Ctrl-C with every change undone")
    e2e.expect_file(game, original, "after the undone unit and Ctrl-C")

    with Terminal(ctx.tmp, 80, 25) as t:
        with_a_unit_added(t)
        os.kill(t.pid(), signal.SIGINT)
        e2e.end_with(t, [], 130, "after SIGINT from outside")
    e2e.expect_file(game, original, "after SIGINT")

    with Terminal(ctx.tmp, 80, 25) as t:
        with_a_unit_added(t)
        e2e.end_with(t, ["F10"], 0, "after F10")
        wanted = f"tessaly: saved {game}: 1 unit changed in 1 civ\n"
        if t.stderr() != wanted:
            raise TestFailure(f"standard error {t.stderr()!r}, expected {wanted!r}")


TESTS["terminal.ctrl_c_asks_and_the_save_says"] = test_ctrl_c_asks_and_the_save_says
