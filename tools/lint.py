#!/usr/bin/env python3
"""Checks every tracked text file for trailing white space, a missing final
newline and CR line ends. Binary fixtures and generated files are skipped."""

import subprocess
import sys

SKIP_PREFIXES = ("samples/", "fuzz/corpus/")
SKIP_FILES = {"src/data/char_names.cc"}


def main():
    files = subprocess.run(["git", "ls-files"], capture_output=True, text=True,
                           check=True).stdout.split()
    problems = []
    for name in files:
        if name.startswith(SKIP_PREFIXES) or name in SKIP_FILES:
            continue
        with open(name, "rb") as f:
            data = f.read()
        if b"\0" in data:
            continue
        if data and not data.endswith(b"\n"):
            problems.append("%s: no newline at the end" % name)
        for number, line in enumerate(data.split(b"\n"), 1):
            if line.endswith(b"\r"):
                problems.append("%s:%d: CR line end" % (name, number))
            elif line.rstrip(b" \t") != line:
                problems.append("%s:%d: trailing white space" % (name, number))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
