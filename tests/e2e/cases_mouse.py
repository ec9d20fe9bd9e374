"""End-to-end cases of the mouse: reports sent to the pane as a terminal sends them (SGR, with
tmux's send-keys -H), an edit made with clicks alone, the wheel in a list and on the map, and
the terminal's mouse mode, which tmux shows as the pane's flags, turned on while the editor
runs and off again on suspend and on every signal that ends it. e2e.py runs them."""

import os
import signal
import sys

from term import Terminal, TestFailure, require_tools


def _e2e():
    """The runner's module (e2e.py, run as the main program), for its helpers."""
    return sys.modules.get("e2e") or sys.modules["__main__"]


def _send(t, data):
    """Bytes into the pane, as a terminal writes them."""
    t.tmux("send-keys", "-t", "app", "-H", *(f"{b:02x}" for b in data))


def click(t, column, row):
    """The left button pressed and released on a cell."""
    _send(t, f"\x1b[<0;{column};{row}M\x1b[<0;{column};{row}m".encode())


def wheel(t, down, column=40, row=10):
    _send(t, f"\x1b[<{65 if down else 64};{column};{row}M".encode())


def mouse_mode(t):
    """The pane's mouse mode as tmux keeps it: button reports (1000) and the SGR form (1006)."""
    return t.pane_format("#{mouse_standard_flag}#{mouse_sgr_flag}")


def expect_mouse_mode(t, on, what):
    want = "11" if on else "00"
    t.wait_for(lambda: mouse_mode(t) == want, f"mouse reports {'on' if on else 'off'} {what}")


def test_an_edit_by_mouse(ctx):
    """The edit of the keyboard's case (x = 42 in civ 2's second unit) with clicks, the digits
    apart: a civ and a unit clicked and clicked again, a field focused, DONE clicked twice, and
    the legends' "f4 DONE" and "<f10> DONE"; the wheel in the civ list; a click that is on no
    row or name changes nothing."""
    e2e = _e2e()
    game = os.path.join(ctx.tmp, "game.sav")
    save = e2e.make_sample(ctx, game)
    with Terminal(ctx.tmp, 80, 25) as t:
        e2e.start_tessaly(ctx, t, game)
        t.wait_screen(e2e.civ_screen(save, 1).mismatches, "the civ selection screen")
        expect_mouse_mode(t, True, "on the civ screen")
        wheel(t, True)
        t.wait_screen(e2e.civ_screen(save, 4).mismatches, "the wheel: civ 4 highlighted")
        wheel(t, False)
        t.wait_screen(e2e.civ_screen(save, 1).mismatches, "the wheel back: civ 1")
        click(t, 20, 7)
        t.wait_screen(e2e.civ_screen(save, 2).mismatches, "civ 2 clicked")
        click(t, 60, 7)  # beside the list
        click(t, 12, 7)
        t.wait_screen(e2e.both(e2e.unit_list_title(save, 2), e2e.colour_at(12, 4, 15, 4)),
                      "civ 2's unit list after a second click")
        click(t, 50, 5)
        t.wait_screen(e2e.both(e2e.colour_at(12, 5, 15, 4), e2e.colour_at(12, 4, 15, 1)),
                      "the second row clicked")
        click(t, 13, 5)
        t.wait_screen(e2e.both(e2e.FORM, e2e.focus_on(6)), "the form, focus on UNIT")
        click(t, 10, 10)  # the label " X  POS:"
        t.wait_screen(e2e.focus_on(10), "focus on X")
        t.keys("4", "2", "Enter")
        t.wait_screen(e2e.colour_at(14, 10, 15, 0, "42"), "x = 42")
        click(t, 16, 14)
        t.wait_screen(e2e.focus_on(14), "focus on DONE")
        click(t, 16, 14)
        t.wait_screen(e2e.both(e2e.unit_list_title(save, 2),
                               e2e.colour_at(41, 5, 15, 1, "42 ")), "the rebuilt unit list")
        click(t, 12, 20)
        t.wait_screen(e2e.civ_screen(save, 2).mismatches, "back on the civ screen by f4 DONE")
        click(t, 15, 23)
        status = t.wait_exit()
        if status != 0:
            raise TestFailure(f"exit status {status} after <f10> DONE clicked\n{t.stderr()}")
        e2e.check_restored(t)
        expect_mouse_mode(t, False, "after the end")
    at = save.unit_at(save.live_slots(2)[1])
    save.data[at + 0] = 32  # every unit opened in the form
    save.data[at + 1] = 42
    e2e.expect_file(game, save.written_back(), "after the edit by mouse")


def test_map_by_mouse(ctx):
    """The legend's "<f6> MAP" opens the map, which does not fit a pane of 25 rows: the wheel
    scrolls it by three rows, and a click leaves it without ending the edit."""
    e2e = _e2e()
    import cases_map
    game = os.path.join(ctx.tmp, "game.sav")
    save = e2e.make_sample(ctx, game)
    original = bytes(save.data)
    with Terminal(ctx.tmp, 80, 25) as t:
        e2e.start_tessaly(ctx, t, game)
        t.wait_screen(e2e.civ_screen(save, 1).mismatches, "the civ selection screen")
        click(t, 40, 23)
        t.wait_screen(cases_map.map_view(save, False, 0, 25), "map rows 0 to 23")
        for down, top in ((True, 3), (True, 6), (False, 3)):
            wheel(t, down)
            t.wait_screen(cases_map.map_view(save, False, top, 25), f"map rows from {top}")
        click(t, 30, 10)
        t.wait_screen(e2e.civ_screen(save, 1).mismatches, "the civ screen after a click")
        e2e.end_with(t, ["C-c"], 130, "after Ctrl-C")
    e2e.expect_file(game, original, "after Ctrl-C")


# Every signal whose default action ends the program, the faults among them.
ENDING_SIGNALS = ["SIGTERM", "SIGHUP", "SIGINT", "SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM",
                  "SIGVTALRM", "SIGPROF", "SIGXCPU", "SIGTRAP", "SIGSYS", "SIGPWR", "SIGSTKFLT",
                  "SIGIO", "SIGRTMIN", "SIGRTMAX", "SIGSEGV", "SIGABRT", "SIGBUS", "SIGFPE",
                  "SIGILL"]


def test_mouse_mode_restored(ctx):
    """Ctrl-Z in an interactive shell turns the mouse reports off with the rest, fg on again;
    each signal that ends the editor turns them off, the crash handler's faults too."""
    e2e = _e2e()
    require_tools("bash")
    game = os.path.join(ctx.tmp, "game.sav")
    save = e2e.make_sample(ctx, game)
    prompt = "E2E$ "
    with Terminal(ctx.tmp, 80, 25) as t:
        t.start(["sh", "-c", "exec bash --norc --noprofile -i 2>&1"], env={"PS1": prompt})
        t.wait_screen(lambda s: s.find(prompt.rstrip()) is not None, "the shell's prompt")
        t.type(f"{ctx.tessaly} {game}")
        t.keys("Enter")
        t.wait_screen(e2e.civ_screen(save, 1).mismatches, "the civ selection screen")
        expect_mouse_mode(t, True, "at the start")
        t.keys("C-z")
        t.wait_screen(lambda s: s.find("Stopped") is not None, "the shell's word that it stopped")
        expect_mouse_mode(t, False, "after Ctrl-Z")
        t.type("fg")
        t.keys("Enter")
        t.wait_screen(e2e.civ_screen(save, 1).mismatches, "the civ screen again after fg")
        expect_mouse_mode(t, True, "after fg")
        click(t, 20, 8)
        t.wait_screen(e2e.civ_screen(save, 3).mismatches, "a click after fg")
        t.keys("C-c")
        t.wait_screen(lambda s: s.find("unchanged") is not None, "the word after Ctrl-C")
        expect_mouse_mode(t, False, "after Ctrl-C")
    for name in ENDING_SIGNALS:
        sig = getattr(signal, name)
        with Terminal(ctx.tmp, 80, 25) as t:
            e2e.start_tessaly(ctx, t, game)
            t.wait_screen(e2e.civ_screen(save, 1).mismatches, f"the civ screen, for {name}")
            expect_mouse_mode(t, True, f"before {name}")
            os.kill(t.pid(), sig)
            e2e.end_with(t, [], 128 + sig, f"after {name}")
            expect_mouse_mode(t, False, f"after {name}")


TESTS = {
    "mouse.an_edit_by_mouse": test_an_edit_by_mouse,
    "mouse.map_by_mouse": test_map_by_mouse,
    "mouse.mode_restored": test_mouse_mode_restored,
}
