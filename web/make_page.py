#!/usr/bin/env python3
"""Makes the page one file: the template's @STYLE@, @SCRIPT@ and @VERSION@ replaced by the
styles and scripts given, in order, each inlined whole."""

import argparse


def inline_script(text):
    # A script ends at the first "</script" in it, wherever it stands.
    return "<script>\n" + text.replace("</script", "<\\/script") + "\n</script>"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--template", required=True)
    parser.add_argument("--style", action="append", default=[])
    parser.add_argument("--script", action="append", default=[])
    parser.add_argument("--version", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    def read(path):
        with open(path, encoding="utf-8") as f:
            return f.read()

    styles = "\n".join("<style>\n" + read(p) + "\n</style>" for p in args.style)
    scripts = "\n".join(inline_script(read(p)) for p in args.script)
    page = read(args.template)
    for mark in ("@STYLE@", "@SCRIPT@", "@VERSION@"):
        if page.count(mark) != 1:
            raise SystemExit(f"make_page.py: the template must hold {mark} once")
    # The scripts last: their text may hold the other marks.
    page = page.replace("@VERSION@", args.version).replace("@STYLE@", styles)
    page = page.replace("@SCRIPT@", scripts)
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
