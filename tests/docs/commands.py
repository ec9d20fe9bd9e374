#!/usr/bin/env python3
"""The documentation's commands run as shown.

Every fenced `sh` or `console` block of the README and of docs/DEVELOPING.md carries one of two
marks on the line before it:

    <!-- runnable -->          run here, in a scratch folder holding the sample saved game as
                               game.sav, with the built programs first on PATH and also where
                               the demo leaves them in a clone (build/release/editor/tessaly,
                               build/release/tools/mksave): an `sh` block must succeed; each
                               `$ command` of a `console` block must print the lines that
                               follow it in the block
    <!-- covered by NAME -->   too long to run here: NAME is the test that runs the same commands
                               (it must be one of the build's tests), or a script of the
                               project that holds every one of the block's commands

    commands.py --tessaly PATH --brimlow PATH --mksave PATH --source DIR --build DIR
Exit status 0 when every block holds, 1 otherwise.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

DOCUMENTS = ["README.md", "docs/DEVELOPING.md"]
BLOCK = re.compile(r"^```(\w*)[^\n]*\n(.*?)^```", re.S | re.M)
MARK = re.compile(r"<!--\s*(runnable|covered by\s+(\S+))\s*-->\s*$")


def blocks(text):
    """(language, body, mark, line) of every fenced block."""
    for m in BLOCK.finditer(text):
        before = text[:m.start()].rstrip("\n").rsplit("\n", 1)[-1]
        mark = MARK.search(before)
        yield m.group(1), m.group(2), mark, text[:m.start()].count("\n") + 1


def commands_of(body):
    """The command lines of an sh block: no comments, no blank lines, comments cut off."""
    lines = []
    for line in body.split("\n"):
        line = re.sub(r"\s+#.*$", "", line).strip()
        if line and not line.startswith("#"):
            lines.append(" ".join(line.split()))
    return lines


# Where the demo builds the programs, from the root of a clone: the first edit's commands
# start from there.
DEMO_PROGRAMS = {"tessaly": "build/release/editor/tessaly", "mksave": "build/release/tools/mksave"}


def scratch(ctx, bin_dir):
    folder = tempfile.mkdtemp(prefix="tessaly-docs-", dir=ctx.tmp)
    subprocess.run([ctx.mksave, os.path.join(folder, "game.sav")], check=True)
    for program, where in DEMO_PROGRAMS.items():
        path = os.path.join(folder, where)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.symlink(os.path.abspath(getattr(ctx, program)), path)
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C.UTF-8")
    return folder, env


def run_sh(ctx, bin_dir, body):
    folder, env = scratch(ctx, bin_dir)
    r = subprocess.run(["bash", "-e", "-c", body], cwd=folder, env=env, capture_output=True,
                       stdin=subprocess.DEVNULL, text=True, timeout=120)
    if r.returncode != 0:
        return f"exit status {r.returncode}\n{r.stdout}{r.stderr}"
    return None


def run_console(ctx, bin_dir, body):
    folder, env = scratch(ctx, bin_dir)
    steps = []
    for line in body.rstrip("\n").split("\n"):
        if line.startswith("$ "):
            steps.append([line[2:], []])
        elif steps:
            steps[-1][1].append(line)
    if not steps:
        return "a console block without a $ command"
    for command, expected in steps:
        r = subprocess.run(["bash", "-c", command], cwd=folder, env=env, capture_output=True,
                           stdin=subprocess.DEVNULL, text=True, timeout=120)
        got = r.stdout.rstrip("\n").split("\n") if r.stdout else []
        if got != expected:
            return (f"$ {command}\nprinted:\n" + "\n".join(got) + "\nthe block shows:\n" +
                    "\n".join(expected) + f"\n{r.stderr}")
    return None


def covered(ctx, name, body, tests):
    script = os.path.join(ctx.source, name)
    if os.path.isfile(script):
        with open(script) as f:
            held = " ".join(f.read().split())
        missing = [c for c in commands_of(body) if c not in held]
        return f"{name} does not run {missing}" if missing else None
    if name not in tests:
        return f"no test named {name}"
    return None


def main():
    parser = argparse.ArgumentParser()
    for option in ("--tessaly", "--brimlow", "--mksave", "--source", "--build"):
        parser.add_argument(option, required=True)
    ctx = parser.parse_args()
    listing = subprocess.run(["ctest", "--test-dir", ctx.build, "-N"], capture_output=True,
                             text=True, check=True).stdout
    tests = set(re.findall(r"Test\s+#\d+: (\S+)", listing))
    failures = []
    ran = 0
    with tempfile.TemporaryDirectory(prefix="tessaly-docs-") as tmp:
        ctx.tmp = tmp
        bin_dir = os.path.join(tmp, "bin")
        os.mkdir(bin_dir)
        for program in ("tessaly", "brimlow"):
            os.symlink(os.path.abspath(getattr(ctx, program)), os.path.join(bin_dir, program))
        for document in DOCUMENTS:
            with open(os.path.join(ctx.source, document)) as f:
                text = f.read()
            for language, body, mark, line in blocks(text):
                if language not in ("sh", "console"):
                    continue
                where = f"{document}:{line}"
                if not mark:
                    failures.append(f"{where}: a {language} block marked neither runnable nor "
                                    "covered by a test")
                    continue
                if mark.group(1) == "runnable":
                    ran += 1
                    problem = (run_sh if language == "sh" else run_console)(ctx, bin_dir, body)
                else:
                    problem = covered(ctx, mark.group(2), body, tests)
                if problem:
                    failures.append(f"{where}: {problem}")
    for f in failures:
        print(f"FAILED: {f}")
    if failures:
        return 1
    print(f"passed: {ran} runnable blocks run, the others covered")
    return 0


if __name__ == "__main__":
    sys.exit(main())
