#!/usr/bin/env python3
"""The whole program, measured against peers in the same run: key scripts of 100,000 keys
(civ screen, unit list, map), in keys per second and as a ratio to the civ keys, and the
start-up to the first frame on a pseudo-terminal, as a ratio to `cp` of the same saved game.
Times on a shared machine vary: only the ratios of one run compare.

    python3 bench/programs.py [BUILD_DIR]        (BUILD_DIR: build/gcc)
"""

import os
import pty
import select
import statistics
import subprocess
import sys
import tempfile
import time

KEYS = 100_000
DOWN, UP, ENTER, F6 = b"\x1b[B", b"\x1b[A", b"\r", b"\x1b[17~"


def scripts():
    """Key scripts that end before F10: nothing is written, the keys are all read."""
    pairs = KEYS // 2
    return {
        "civ screen (Down, Up)": (DOWN + UP) * pairs,
        "unit list (Down, Up)": DOWN + ENTER + (DOWN + UP) * (pairs - 1),
        "map (F6, G)": (F6 + b"G") * pairs,
    }


def wall(argv, data=b"", stdout=subprocess.DEVNULL):
    start = time.perf_counter()
    subprocess.run(argv, input=data, stdout=stdout, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def first_frame(tessaly, game):
    """Seconds from the start of tessaly on a pseudo-terminal to its first byte of output."""
    start = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.execv(tessaly, [tessaly, game])
    select.select([fd], [], [], 10)
    elapsed = time.perf_counter() - start
    os.write(fd, b"\x03")  # Ctrl-C: nothing is written
    try:
        while os.read(fd, 65536):
            pass
    except OSError:
        pass
    os.waitpid(pid, 0)
    os.close(fd)
    return elapsed


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/gcc"
    tessaly = os.path.abspath(os.path.join(build, "editor/tessaly"))
    mksave = os.path.join(build, "tools/mksave")
    with tempfile.TemporaryDirectory() as tmp:
        game = os.path.join(tmp, "game.sav")
        subprocess.run([mksave, game], check=True)
        print(f"{'key script of 100,000 keys':28} {'keys/s':>12} {'ratio to civ':>12}")
        base = None
        for name, data in scripts().items():
            seconds = min(wall([tessaly, game], data) for _ in range(3))
            rate = KEYS / seconds
            base = base or seconds
            print(f"{name:28} {rate:12,.0f} {seconds / base:12.2f}")
        starts = [first_frame(tessaly, game) for _ in range(20)]
        copies = [wall(["cp", game, os.path.join(tmp, "copy.sav")]) for _ in range(20)]
        ratio = statistics.median(starts) / statistics.median(copies)
        print(f"start-up to the first frame: {statistics.median(starts) * 1000:.2f} ms, "
              f"{ratio:.2f} x cp of the same file ({statistics.median(copies) * 1000:.2f} ms)")


if __name__ == "__main__":
    main()
