#!/usr/bin/env python3
"""End-to-end tests: the built programs in a real terminal (tmux), keys typed by name, the
screen read back with its colours, the files checked afterwards.

    e2e.py TEST --tessaly PATH --brimlow PATH --mksave PATH --source DIR

Exit status 0 passed, 1 failed, 77 skipped (a tool is missing; the message says which).
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

from term import SKIP, Model, Skip, Terminal, TestFailure, glyphs, require_tools
import cases_cli
import cases_colour
import cases_map
import cases_mouse
import cases_save
import cases_terminal

# ---------------------------------------------------------------------------------------------
# The saved game, as the tests read and predict it

NAMES_AT, COUNTERS_AT, CITIES_AT, TYPES_AT, UNITS_AT, CITY_NAMES_AT = (
    128, 344, 5384, 8968, 9920, 26992)
MIN_SIZE = 30320
BLOCK = 128 * 12
CIVCOL = [6, 4, 15, 2, 1, 14, 3, 13, 8]


def text_field(raw):
    return raw.split(b"\0", 1)[0]


class Save:
    def __init__(self, data):
        self.data = bytearray(data)

    def civ_name(self, civ):
        return text_field(self.data[NAMES_AT + 12 * (civ - 1):][:12])

    def type_name(self, t):
        return text_field(self.data[TYPES_AT + 34 * t:][:12])

    def unit_at(self, slot):
        return UNITS_AT + 12 * (slot - 1)

    def unit(self, slot):
        return self.data[self.unit_at(slot):][:12]

    def live_slots(self, civ):
        first = (civ - 1) * 128 + 1
        return [s for s in range(first, first + 128) if self.unit(s)[3] != 255]

    def counter_at(self, civ, t):
        return COUNTERS_AT + 56 * (civ - 1) + 2 * t

    def cities(self):
        """(city number, x, y, owner, name) of every city present, in city-number order."""
        found = []
        for k in range(128):
            rec = self.data[CITIES_AT + 28 * k:][:28]
            if rec[6] != 255:
                name = text_field(self.data[CITY_NAMES_AT + 13 * rec[22]:][:13])
                found.append((k + 1, rec[4], rec[5], rec[11], name))
        return found

    def written_back(self):
        """The file as the write-back leaves it after an edit that made the changes held here:
        each civ block closed up (the kept records of the first 127 slots in slot order,
        numbered in byte 10; empty-slot records; the last slot's record as it is)."""
        out = bytearray(self.data)
        empty = bytes([0, 0, 0, 255] + [0] * 8)
        for civ in range(1, 9):
            first = (civ - 1) * 128 + 1
            block = []
            for s in range(first, first + 127):
                rec = bytearray(self.unit(s))
                if any(b for i, b in enumerate(rec) if i != 3):
                    rec[10] = len(block)
                    block.append(bytes(rec))
            block += [empty] * (127 - len(block))
            block.append(bytes(self.unit(first + 127)))
            at = UNITS_AT + (civ - 1) * BLOCK
            out[at:at + BLOCK] = b"".join(block)
        return bytes(out)

    def world(self):
        """The occupancy grid as the map builds it: units by slot, then cities (civ x 10)."""
        grid = [[0] * 50 for _ in range(80)]
        for slot in range(1, 1025):
            rec = self.unit(slot)
            if rec[3] != 255 and rec[1] < 80 and rec[2] < 50:
                grid[rec[1]][rec[2]] = (slot - 1) // 128 + 1
        for _, x, y, owner, _ in self.cities():
            if x < 80 and y < 50 and owner <= 7:
                grid[x][y] = (owner + 1) * 10
        return grid


def make_sample(ctx, path):
    subprocess.run([ctx.mksave, path], check=True)
    with open(path, "rb") as f:
        return Save(f.read())


def write_save(path, save):
    with open(path, "wb") as f:
        f.write(save.data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def expect_file(path, expected, what):
    got = read(path)
    if got == expected:
        return
    if len(got) != len(expected):
        raise TestFailure(f"{what}: the file is {len(got)} bytes, expected {len(expected)}")
    diffs = [i for i in range(len(got)) if got[i] != expected[i]]
    shown = ", ".join(f"{i}: {got[i]} (expected {expected[i]})" for i in diffs[:12])
    raise TestFailure(f"{what}: {len(diffs)} bytes differ: {shown}")


# ---------------------------------------------------------------------------------------------
# The screens as they must look

def civ_screen(save, highlight, rows=25):
    m = Model(80, rows, bg=7)
    m.put(8, 2, "KALDERON TROOP DEPLOYMENT EDITOR", 0, 7)
    m.put(12, 5, "SELECT CIV", 0, 7)
    m.put(12, 23, "<f10> DONE   <f2> ADD   <f6> MAP", 0, 7)
    for r in range(1, 9):
        bg = 4 if r == highlight else 1
        m.fill(12, 5 + r, 13, 15, bg)
        m.put(12, 5 + r, glyphs(save.civ_name(r))[:13], 15, bg)
    return m


def map_screen(save, digits):
    m = Model(80, 50, bg=0)
    world = save.world()
    for x in range(80):
        for y in range(50):
            if (x, y) == (79, 49):
                continue  # never drawn
            v = world[x][y]
            if v >= 10:
                m.put(x + 1, y + 1, "X", CIVCOL[v // 10], 0)
            elif v > 0:
                m.put(x + 1, y + 1, "*", CIVCOL[v], 0)
            elif digits:
                m.put(x + 1, y + 1, str(x % 10 or y % 10), CIVCOL[0], 0)
    return m


def rows_of(model, first, last):
    return lambda s: model.mismatches(s, range(first, last + 1))


def colour_at(column, row, fg, bg, text=None):
    """A check that the cell shows `text` (when given) from there in these colours."""
    def check(s):
        length = len(text) if text else 1
        for i in range(length):
            cell = s.cell(column + i, row)
            if cell.colours() != (fg, bg) and not (cell.ch == " " and cell.colours()[1] == bg):
                return f"({column + i},{row}) is {cell!r}, expected {fg}/{bg}"
        if text is not None and s.text(column, row, len(text)) != text:
            return f"({column},{row}) reads {s.text(column, row, len(text))!r}, expected {text!r}"
        return True
    return check


def both(*checks):
    def check(s):
        for c in checks:
            verdict = c(s)
            if verdict is not True and verdict != []:
                return verdict
        return True
    return check


def unit_list_title(save, civ):
    text = f"Edit military units for {save.civ_name(civ).decode('latin-1')}  " \
           f"{len(save.live_slots(civ))}"
    return colour_at(8, 2, 0, 7, text)


FORM = colour_at(8, 6, 15, 7, "UNIT:")


def focus_on(row):
    """The form's field on `row` has the focus: white on black."""
    return colour_at(14, row, 15, 0)


# ---------------------------------------------------------------------------------------------
# What every run must leave behind

def flag_lines(stty):
    return stty.splitlines()[1:]  # the first line holds the speed and the size


def check_restored(t, check_stty=True, full_screen=True):
    """The terminal after the program: modes as before, main screen, cursor shown, colours reset;
    for a full-screen program the shell's own text from before it is on the screen again."""
    after, before = t.stty(), t.stty("before")
    words = set(after.replace(";", " ").split())
    for flag in ("icanon", "echo", "isig", "icrnl", "opost"):
        if flag not in words:
            raise TestFailure(f"the terminal was left with -{flag}:\n{after}")
    if check_stty and flag_lines(after) != flag_lines(before):
        raise TestFailure(f"the terminal's modes changed:\nbefore:\n{before}\nafter:\n{after}")
    if t.pane_format("#{alternate_on}") != "0":
        raise TestFailure("the terminal was left on the alternate screen")
    if t.pane_format("#{cursor_flag}") != "1":
        raise TestFailure("the cursor was left hidden")
    s = t.wait_screen(lambda s: s.find("E2E-AFTER") is not None, "the shell's line after the run")
    if full_screen and s.find("E2E-BEFORE") is None:
        raise TestFailure(f"the shell's earlier text is not on the screen again:\n{s.dump()}")
    col, row = s.find("E2E-AFTER")
    cell = s.cell(col, row)
    if cell.colours() != (None, None) or cell.bold:
        raise TestFailure(f"colours were not reset: the shell's text shows as {cell!r}")


def check_no_sanitizer_report(t):
    err = t.stderr()
    if re.search(r"Sanitizer|runtime error:", err):
        raise TestFailure(f"sanitizer report:\n{err}")


def end_with(t, keys, expected_status, what, **restored):
    """Types the keys that end the program and checks how it ended and what it left."""
    if keys:
        t.keys(*keys)
    status = t.wait_exit()
    if status != expected_status:
        raise TestFailure(f"exit status {status} {what}, expected {expected_status}\n{t.stderr()}")
    check_restored(t, **restored)
    check_no_sanitizer_report(t)


# ---------------------------------------------------------------------------------------------
# tessaly

def start_tessaly(ctx, t, game, env=None):
    t.start([ctx.tessaly, game], env=env)


def test_civ_screen_and_one_edit(ctx):
    """The civ selection screen as drawn, in 16, 256 (tmux's own) and 24-bit colour, and the
    road of one edit from the keyboard to the file: x = 42 in civ 2's second unit."""
    for colour_env in ({"TESSALY_COLOURS": "16"}, {}, {"COLORTERM": "truecolor"}):
        game = os.path.join(ctx.tmp, "game.sav")
        save = make_sample(ctx, game)
        original = bytes(save.data)
        with Terminal(ctx.tmp, 80, 25) as t:
            start_tessaly(ctx, t, game, colour_env)
            t.wait_screen(civ_screen(save, 1).mismatches, f"the civ selection screen {colour_env}")
            if t.pane_format("#{alternate_on} #{cursor_flag}") != "1 0":
                raise TestFailure("while the editor runs the terminal should be on the "
                                  "alternate screen with the cursor hidden")
            t.keys("Down")
            t.wait_screen(civ_screen(save, 2).mismatches, "civ 2 highlighted")
            t.keys("Enter")
            t.wait_screen(both(unit_list_title(save, 2), colour_at(12, 4, 15, 4)),
                          "civ 2's unit list, its first row highlighted")
            t.keys("Down")
            t.wait_screen(both(colour_at(12, 5, 15, 4), colour_at(12, 4, 15, 1)),
                          "the second row highlighted")
            t.keys("Enter")
            t.wait_screen(both(FORM, focus_on(6)), "the form, focus on UNIT")
            t.keys("Tab", "Tab")
            t.wait_screen(focus_on(10), "focus on X")
            t.keys("4")
            t.wait_screen(colour_at(14, 10, 15, 0, "4 "), "the entry showing 4")
            t.keys("2")
            t.wait_screen(colour_at(14, 10, 15, 0, "42"), "the entry showing 42")
            t.keys("Enter", "Tab", "Tab")
            t.wait_screen(both(focus_on(14), colour_at(14, 14, 15, 0, "DONE")), "focus on DONE")
            t.keys("Enter")
            # The list comes back rebuilt from the tables, at entry 1: row 2 shows x = 42.
            t.wait_screen(both(unit_list_title(save, 2), colour_at(12, 4, 15, 4),
                               colour_at(41, 5, 15, 1, "42 ")), "the rebuilt unit list")
            t.keys("F4")
            t.wait_screen(civ_screen(save, 2).mismatches, "the civ screen, civ 2 still highlighted")
            if read(game) != original:
                raise TestFailure("the file changed before F10")
            end_with(t, ["F10"], 0, "after F10")
        slot = save.live_slots(2)[1]
        at = save.unit_at(slot)
        save.data[at + 0] = 32  # every unit opened in the form
        save.data[at + 1] = 42
        expect_file(game, save.written_back(), "after the edit")
        # Spelled out: the second record of civ 2's block, after the close-up, holds x = 42.
        if read(game)[UNITS_AT + BLOCK + 12 + 1] != 42:
            raise TestFailure("byte 1 of civ 2's second record is not 42")


def test_type_and_home_city(ctx):
    """A new type through the type chooser and a home city among every city (Alt-A), from
    the keys to the file; Shift-Tab to leave."""
    game = os.path.join(ctx.tmp, "game.sav")
    save = make_sample(ctx, game)
    slot = save.live_slots(2)[0]
    old_type = save.unit(slot)[3]
    new_type = 5 if old_type != 5 else 6
    offered = save.cities()  # Alt-A: every city
    entry = 4  # "none", then the first three cities: the third city is taken
    city = offered[entry - 2]
    with Terminal(ctx.tmp, 80, 25) as t:
        start_tessaly(ctx, t, game)
        t.wait_screen(civ_screen(save, 1).mismatches, "the civ selection screen")
        t.keys("Down", "Enter")
        t.wait_screen(unit_list_title(save, 2), "civ 2's unit list")
        t.keys("Enter")
        t.wait_screen(both(FORM, focus_on(6)), "the form, focus on UNIT")
        t.keys("Enter")

        def chooser(s, highlight):
            for r in range(1, 16):
                name = glyphs(save.type_name(r - 1)).ljust(15)[:15]
                verdict = colour_at(25, 3 + r, 15, 4 if r == highlight else 1, name)(s)
                if verdict is not True:
                    return verdict
            return True
        t.wait_screen(lambda s: chooser(s, 1), "the type chooser, the first type highlighted")
        t.keys(*["Down"] * new_type)
        t.wait_screen(lambda s: chooser(s, new_type + 1), f"type {new_type} highlighted")
        t.keys("Enter")
        new_name = glyphs(save.type_name(new_type))
        t.wait_screen(both(focus_on(6), colour_at(14, 6, 15, 0, new_name)),
                      "the type field showing the new type")
        t.keys("Tab")
        t.wait_screen(focus_on(8), "focus on BASE")
        t.keys("M-a")

        def city_chooser(s, highlight):
            rows = ["none"] + [f"{glyphs(n)} {x} {y}" for _, x, y, _, n in offered]
            for r, text in enumerate(rows[:15], start=1):
                verdict = colour_at(25, 3 + r, 15, 4 if r == highlight else 1,
                                    text.ljust(30))(s)
                if verdict is not True:
                    return verdict
            return True
        t.wait_screen(lambda s: city_chooser(s, 1), "every city offered, 'none' highlighted")
        t.keys(*["Down"] * (entry - 1))
        t.wait_screen(lambda s: city_chooser(s, entry), f"entry {entry} highlighted")
        t.keys("Enter")
        t.wait_screen(colour_at(14, 8, 15, 0, glyphs(city[4])), "the home city field")
        t.keys("BTab")
        t.wait_screen(focus_on(6), "focus back on UNIT")
        t.keys("BTab")
        t.wait_screen(focus_on(14), "focus on DONE, before the first field")
        t.keys("Enter")
        t.wait_screen(both(unit_list_title(save, 2), colour_at(12, 4, 15, 4, new_name),
                           colour_at(26, 4, 15, 4, glyphs(city[4]))),
                      "the unit list with the new type and home city")
        end_with(t, ["F4", "F10"], 0, "after F10")
    at = save.unit_at(slot)
    save.data[at + 0] = 32
    save.data[at + 3] = new_type
    save.data[at + 4] = 6
    save.data[at + 11] = city[0] - 1
    for t_, step in ((old_type, -1), (new_type, +1)):
        if t_ < 28:
            save.data[save.counter_at(2, t_)] = (save.data[save.counter_at(2, t_)] + step) % 256
    expect_file(game, save.written_back(), "after the type and home city change")


def test_map_at_80x50(ctx):
    """F6 on a terminal of 80 x 50: every square's mark in its civ's colour on black; G adds
    the brown digits; F10 on the map ends the edit with the file written back."""
    game = os.path.join(ctx.tmp, "game.sav")
    save = make_sample(ctx, game)
    with Terminal(ctx.tmp, 80, 50) as t:
        start_tessaly(ctx, t, game)
        t.wait_screen(rows_of(civ_screen(save, 1), 1, 25), "the civ selection screen")
        t.keys("F6")
        t.wait_screen(map_screen(save, digits=False).mismatches, "the map")
        t.keys("G")
        t.wait_screen(map_screen(save, digits=True).mismatches, "the map with digits")
        end_with(t, ["F10"], 0, "after F10 on the map")
    expect_file(game, save.written_back(), "after F10 on the map")


def is_notice(needed):
    """The terminal's bottom row tells the size the screen needs."""
    def check(s):
        row = s.row_text(s.height)
        if re.search(rf"\b{needed}\b", row) and re.search(r"small|need", row, re.I):
            return True
        return f"bottom row {row!r} is no notice of {needed} rows"
    return check


def is_map_status(first, last):
    """The terminal's bottom row says which map rows show and which keys scroll them."""
    def check(s):
        row = s.row_text(s.height)
        if re.search(rf"\bMap rows {first} to {last}\b", row) and "PgDn" in row:
            return colour_at(1, s.height, 15, 4)(s)
        return f"bottom row {row!r} is no status of map rows {first} to {last}"
    return check


def no_notice(s):
    row = s.row_text(s.height)
    if re.search(r"small|need", row, re.I):
        return f"bottom row {row!r} is a notice"
    return True


def test_small_terminal(ctx):
    """A terminal of 80 x 24 is an ordinary one: the 25-row screens (civ screen, unit list,
    form, both choosers) show their first 24 rows, their 25th being blank, and no notice. The
    map (50 rows) shows the rows that fit above its status row, and all of them when the
    terminal grows; the edit still ends and saves."""
    game = os.path.join(ctx.tmp, "game.sav")
    save = make_sample(ctx, game)
    original = bytes(save.data)
    with Terminal(ctx.tmp, 80, 24) as t:
        start_tessaly(ctx, t, game)
        t.wait_screen(rows_of(civ_screen(save, 1), 1, 24), "the civ screen's first 24 rows")
        t.keys("Down", "Enter")
        t.wait_screen(both(unit_list_title(save, 2), no_notice), "civ 2's unit list")
        t.keys("Enter")
        t.wait_screen(both(FORM, no_notice), "the form")
        t.keys("Enter")
        t.wait_screen(both(colour_at(25, 4, 15, 4, "Militia"), no_notice), "the type chooser")
        t.keys("Enter")
        t.wait_screen(both(FORM, colour_at(14, 6, 15, 0, "Militia"), no_notice),
                      "the form with the type taken")
        t.keys("Tab", "Enter")
        t.wait_screen(both(colour_at(25, 4, 15, 4, "none"), no_notice), "the city chooser")
        # The type taken is a change: Ctrl-C asks, on row 24, and a second one ends the edit.
        t.keys("C-c")
        t.wait_screen(both(colour_at(8, 24, 15, 4, "CTRL-C AGAIN QUITS WITHOUT SAVING 1 CHANGE"),
                           no_notice), "the question on the 24th row")
        end_with(t, ["C-c"], 130, "after Ctrl-C twice")
    expect_file(game, original, "after Ctrl-C")
    with Terminal(ctx.tmp, 80, 24) as t:
        start_tessaly(ctx, t, game)
        t.wait_screen(rows_of(civ_screen(save, 1), 1, 24), "the civ screen's first 24 rows")
        t.keys("F6")
        t.wait_screen(both(rows_of(map_screen(save, False), 1, 23), is_map_status(0, 22)),
                      "the map's first 23 rows and its status row")
        t.resize(80, 50)
        t.wait_screen(map_screen(save, False).mismatches, "the whole map once the terminal grew")
        t.keys("q")
        t.wait_screen(rows_of(civ_screen(save, 1), 1, 25), "the civ screen after the map")
        t.resize(80, 24)
        t.wait_screen(both(rows_of(civ_screen(save, 1), 1, 24), no_notice),
                      "the civ screen again after the terminal shrank, without a notice")
        # The size changed, so the modes are checked by name only.
        end_with(t, ["F10"], 0, "after F10", check_stty=False)
    expect_file(game, save.written_back(), "after F10")


def test_escape_in_civ_name(ctx):
    """Civ names holding an escape sequence and line-end bytes show as their PC glyphs, and the
    rest of the screen stays as drawn."""
    game = os.path.join(ctx.tmp, "game.sav")
    save = make_sample(ctx, game)
    names = {3: b"\x1b[2J\x1b[HEvil", 4: b"Line\r\nFeed\x1b"}
    for civ, raw in names.items():
        at = NAMES_AT + 12 * (civ - 1)
        save.data[at:at + 12] = raw.ljust(12, b"\0")
    write_save(game, save)
    with Terminal(ctx.tmp, 80, 25) as t:
        start_tessaly(ctx, t, game)
        s = t.wait_screen(civ_screen(save, 1).mismatches, "the civ screen with the glyphs")
        if s.text(12, 8, 11) != "←[2J←[HEvil" or s.text(12, 9, 11) != "Line♪◙Feed←":
            raise TestFailure(f"names shown as {s.text(12, 8, 13)!r} and {s.text(12, 9, 13)!r}")
        t.keys("Down", "Down", "Down")  # over both names: redrawn in the highlight
        t.wait_screen(civ_screen(save, 4).mismatches, "civ 4 highlighted")
        end_with(t, ["F10"], 0, "after F10")
    expect_file(game, save.written_back(), "after F10")


def interrupt_case(how):
    def test(ctx):
        """Stopped in the middle of an edit (x typed into a unit), by Ctrl-C twice (the first
        asks, since a change would be lost) or by SIGTERM: the file is unchanged and the
        terminal restored."""
        game = os.path.join(ctx.tmp, "game.sav")
        save = make_sample(ctx, game)
        original = bytes(save.data)
        with Terminal(ctx.tmp, 80, 25) as t:
            start_tessaly(ctx, t, game)
            t.wait_screen(civ_screen(save, 1).mismatches, "the civ selection screen")
            t.keys("Enter")
            t.wait_screen(unit_list_title(save, 1), "civ 1's unit list")
            t.keys("Enter")
            t.wait_screen(FORM, "the form")
            t.keys("Tab", "Tab", "4", "2", "Enter")
            t.wait_screen(colour_at(14, 10, 15, 0, "42"), "x = 42 in the form")
            if how == "ctrl_c":
                t.keys("C-c")
                t.wait_screen(colour_at(8, 24, 15, 4, "CTRL-C AGAIN QUITS WITHOUT SAVING 1 CHANGE"),
                              "the question")
                t.keys("C-c")
                expected = 130
            else:
                os.kill(t.pid(), signal.SIGTERM)
                expected = 128 + signal.SIGTERM
            end_with(t, [], expected, f"after {how}")
            if how == "ctrl_c" and "unchanged" not in t.stderr():
                raise TestFailure(f"no word on standard error that the file is unchanged: "
                                  f"{t.stderr()!r}")
        expect_file(game, original, f"after {how}")
    return test


# ---------------------------------------------------------------------------------------------
# brimlow

PROMPT = "How many balls (1-9 or 0 for infinite)? "


def test_brimlow_reply(ctx):
    """A reply rejected with "Redo from start", the prompt again, a reply edited with Backspace,
    and the one byte written."""
    work = os.path.join(ctx.tmp, "game")
    os.mkdir(work)
    config = os.path.join(work, "config.pin")
    original = bytes(range(100, 120))
    with open(config, "wb") as f:
        f.write(original)
    with Terminal(ctx.tmp, 80, 25) as t:
        t.start([ctx.brimlow], cwd=work)
        t.wait_screen(lambda s: s.row_text(1) == PROMPT.rstrip() and s.find("E2E-BEFORE") is None,
                      "the prompt on a cleared screen")
        t.type("3,4")
        t.keys("Enter")
        t.wait_screen(lambda s: s.row_text(2) == "Redo from start" and
                      s.row_text(3) == PROMPT.rstrip(), "Redo from start and the prompt again")
        t.type("8")
        t.keys("BSpace")
        t.type("6")
        t.wait_screen(lambda s: s.row_text(3) == PROMPT + "6", "the edited reply")
        end_with(t, ["Enter"], 0, "after the reply", full_screen=False)
    expected = bytearray(original)
    expected[11] = 6
    expect_file(config, bytes(expected), "config.pin")


def brimlow_fault_case(how):
    def test(ctx):
        """An error report (a directory named config.pin) or a break (Ctrl-C while the reply is
        edited), then "Hit any key to return to system", which waits for a key; exit status 1."""
        work = os.path.join(ctx.tmp, "game")
        os.mkdir(work)
        config = os.path.join(work, "config.pin")
        if how == "error":
            os.mkdir(config)
            report = re.compile(r"^Path/File access error in module brimlow  "
                                r"at address [0-9A-F]{4}:[0-9A-F]{4}$")
        else:
            report = re.compile(r"^\*Break\*$")
        with Terminal(ctx.tmp, 80, 25) as t:
            t.start([ctx.brimlow], cwd=work)
            t.wait_screen(lambda s: s.row_text(1) == PROMPT.rstrip(), "the prompt")
            if how == "error":
                t.type("5")
                t.keys("Enter")
            else:
                t.type("4")
                t.keys("C-c")

            def reported(s):
                rows = [s.row_text(r) for r in range(1, s.height + 1)]
                at = [i for i, r in enumerate(rows) if report.match(r)]
                if at and "Hit any key to return to system" in rows[at[0] + 1:]:
                    return True
                return f"no {report.pattern} followed by the key prompt"
            t.wait_screen(reported, f"the {how} report and the key prompt")
            time.sleep(0.6)  # longer than the pause before the wait
            if t.status() is not None:
                raise TestFailure(f"ended with {t.status()} without waiting for a key")
            # Keys typed during the pause are dropped: type until one is taken.
            deadline = time.monotonic() + 10
            while t.status() is None and time.monotonic() < deadline:
                t.type("x")
                time.sleep(0.3)
            end_with(t, [], 1, "after the report", full_screen=False)
        if how == "error" and not os.path.isdir(config):
            raise TestFailure("the directory config.pin was replaced")
        if how == "break" and os.path.exists(config):
            raise TestFailure("config.pin was created after a break")
    return test


# ---------------------------------------------------------------------------------------------
# The README's commands, from a fresh clone

def test_readme_commands(ctx):
    """The README's two commands from a fresh clone: the demo (built from scratch, ended at
    once by a key script, then once more in a terminal) and the check command, which is only
    parsed here (it runs these tests) and must be what CI calls."""
    require_tools("git")
    clone = os.path.join(ctx.tmp, "clone")
    subprocess.run(["git", "clone", "--quiet", ctx.source, clone], check=True)
    with open(os.path.join(clone, "README.md")) as f:
        readme = f.read()
    for command in ("bash scripts/demo.sh", "bash scripts/check.sh"):
        if not re.search(rf"^{re.escape(command)}\b", readme, re.M):
            raise TestFailure(f"the README does not give the command {command!r}")
    r = subprocess.run(["bash", "-n", "scripts/check.sh"], cwd=clone, capture_output=True,
                       text=True)
    if r.returncode != 0:
        raise TestFailure(f"scripts/check.sh does not parse: {r.stderr}")
    with open(os.path.join(clone, ".ci", "run")) as f:
        ci = f.read()
    if not re.search(r"^\s*(exec\s+)?bash scripts/check\.sh\s*$", ci, re.M):
        raise TestFailure(f".ci/run does not call bash scripts/check.sh:\n{ci}")

    env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
    r = subprocess.run(["bash", "scripts/demo.sh"], cwd=clone, input=b"\x1b[21~",
                       capture_output=True, timeout=900, env=env)
    if r.returncode != 0:
        raise TestFailure(f"the demo ended with {r.returncode} on F10:\n"
                          f"{r.stdout.decode(errors='replace')}{r.stderr.decode(errors='replace')}")
    sample = os.path.join(clone, "build", "demo", "sample.sav")
    if not os.path.exists(sample) or os.path.getsize(sample) < MIN_SIZE:
        raise TestFailure("the demo made no sample saved game of the layout")

    require_tools("tmux")
    with Terminal(ctx.tmp, 80, 25) as t:
        t.start(["bash", "scripts/demo.sh"], cwd=clone)
        t.wait_screen(colour_at(8, 2, 0, 7, "KALDERON TROOP DEPLOYMENT EDITOR"),
                      "the editor started by the demo", timeout=120)
        end_with(t, ["F10"], 0, "after F10 in the demo")


TESTS = {
    "tessaly.civ_screen_and_one_edit": test_civ_screen_and_one_edit,
    "tessaly.type_and_home_city": test_type_and_home_city,
    "tessaly.map_at_80x50": test_map_at_80x50,
    "tessaly.small_terminal": test_small_terminal,
    "tessaly.escape_in_civ_name": test_escape_in_civ_name,
    "tessaly.ctrl_c": interrupt_case("ctrl_c"),
    "tessaly.sigterm": interrupt_case("sigterm"),
    "brimlow.reply": test_brimlow_reply,
    "brimlow.error_report": brimlow_fault_case("error"),
    "brimlow.break": brimlow_fault_case("break"),
    "readme_commands": test_readme_commands,
    **cases_save.TESTS,
    **cases_cli.TESTS,
    **cases_colour.TESTS,
    **cases_terminal.TESTS,
    **cases_map.TESTS,
    **cases_mouse.TESTS,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("test", choices=sorted(TESTS))
    parser.add_argument("--tessaly")
    parser.add_argument("--brimlow")
    parser.add_argument("--mksave")
    parser.add_argument("--source")
    ctx = parser.parse_args()
    try:
        if ctx.test != "readme_commands":
            require_tools("tmux")
        with tempfile.TemporaryDirectory(prefix="tessaly-e2e-") as tmp:
            ctx.tmp = tmp
            TESTS[ctx.test](ctx)
    except Skip as e:
        print(f"SKIPPED: {e}")
        return SKIP
    except (TestFailure, subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
        print(f"FAILED: {ctx.test}: {e}")
        return 1
    print(f"passed: {ctx.test}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
