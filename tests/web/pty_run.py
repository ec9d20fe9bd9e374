#!/usr/bin/env python3
"""Runs brimlow on a pseudo-terminal in FOLDER, as a person at a terminal would: each reply of
REPLIES (a JSON list of strings) is typed once brimlow has asked for it for that time and has
put the terminal in raw mode, and with KEY a key once "Hit any key" stands on the screen and
its pause is over. Prints {"status", "output"}: the exit status, and what brimlow wrote, one
character a byte. The terminal's output translation is off, so that the bytes are brimlow's.

    pty_run.py BRIMLOW FOLDER REPLIES [KEY]
"""

import json
import os
import pty
import select
import sys
import termios
import time

PROMPT = b"How many balls (1-9 or 0 for infinite)? "
HIT_ANY_KEY = b"Hit any key to return to system"
KEY_PAUSE = 0.5  # longer than brimlow's pause before it drops the keys typed
LIMIT = 20.0


def main():
    brimlow, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
    replies = json.loads(sys.argv[3])
    key = sys.argv[4] if len(sys.argv) > 4 else None
    pid, master = pty.fork()
    if pid == 0:
        modes = termios.tcgetattr(0)
        modes[1] &= ~termios.OPOST
        termios.tcsetattr(0, termios.TCSANOW, modes)
        os.chdir(folder)
        os.execv(brimlow, [brimlow])
    output = bytearray()
    until = time.monotonic() + LIMIT

    def read_some(timeout):
        ready, _, _ = select.select([master], [], [], timeout)
        if not ready:
            return True
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the program has ended: the pty is closed
            return False
        output.extend(chunk)
        return bool(chunk)

    def raw():
        return not termios.tcgetattr(master)[3] & termios.ICANON

    def wait_for(ready):
        while not ready():
            if time.monotonic() > until:
                raise SystemExit(f"pty_run.py: timed out; the output: {bytes(output)!r}")
            if not read_some(0.01):
                raise SystemExit(f"pty_run.py: brimlow ended early: {bytes(output)!r}")

    for i, reply in enumerate(replies):
        wait_for(lambda: output.count(PROMPT) > i and raw())
        os.write(master, reply.encode("latin-1"))
    if key is not None:
        wait_for(lambda: HIT_ANY_KEY in output and raw())
        time.sleep(KEY_PAUSE)
        os.write(master, key.encode("latin-1"))
    while read_some(LIMIT):
        pass
    _, status = os.waitpid(pid, 0)
    print(json.dumps({"status": os.waitstatus_to_exitcode(status),
                      "output": output.decode("latin-1")}))


if __name__ == "__main__":
    main()
