#!/usr/bin/env python3
"""The detector's verdicts on a fixed set of short files, line for line.

    detect_golden_test.py PATH_TO_QIRVA PATH_TO_QIRVA_DETECT [--update]

The files are the shapes of detect_shapes.py (garbled ones included) and
snippets of its prose in every source coding at a few lengths, made with
qirva itself. Their verdicts with -v are pinned in detect_golden.txt: any
change of a verdict, a listed coding, an unclear mark, a repair, a cost or
a margin shows here as a changed line, so that a change of the detector's
rules, thresholds or model is seen file by file. When a change is meant,
rerun with --update and read the diff of detect_golden.txt before
committing it.
"""

import os
import subprocess
import sys
import tempfile
import unittest

import detect_shapes

QIRVA = None
DETECT = None
UPDATE = False
HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "detect_golden.txt")

SOURCE_CODINGS = "0123456789ABCDEG"
# Snippet lengths in characters; a snippet never splits a character, so
# each coding gets the same text.
SNIPPET_LENGTHS = (12, 24, 48, 96, 200)
SNIPPETS_PER_LENGTH = 2


def encode(text, letter):
    proc = subprocess.run([QIRVA, "1" + letter], input=text.encode("utf-8"),
                          capture_output=True, check=True)
    return proc.stdout


def convert(translation, data):
    proc = subprocess.run([QIRVA, translation], input=data,
                          capture_output=True, check=True)
    return None if proc.stderr else proc.stdout


def snippets():
    """(name, text) pairs cut from the prose at word starts."""
    prose = " ".join(detect_shapes.PROSE)
    starts = [i for i in range(1, len(prose)) if prose[i - 1] == " "]
    out = []
    for length in SNIPPET_LENGTHS:
        for k in range(SNIPPETS_PER_LENGTH):
            # Spread over the prose, a different place for each length.
            start = starts[(length * 7 + k * 131) % len(starts)]
            out.append(("snip%d-%d" % (length, k),
                        prose[start:start + length]))
    return out


def make_files(directory):
    """Writes every file; returns their names in order."""
    files = []
    for case in detect_shapes.cases(encode, convert):
        files.append(("shape-" + case.name, case.data))
    for name, text in snippets():
        for letter in SOURCE_CODINGS:
            files.append(("%s-%s" % (name, letter), encode(text, letter)))
    for name, data in files:
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    return [name for name, _ in files]


class GoldenTest(unittest.TestCase):
    def test_every_verdict_as_pinned(self):
        with tempfile.TemporaryDirectory(prefix="qirva-golden-") as directory:
            names = make_files(directory)
            proc = subprocess.run([DETECT, "-v", "--"] + names, cwd=directory,
                                  capture_output=True)
        self.assertIn(proc.returncode, (0, 1), proc.stderr)
        got = proc.stdout.decode("utf-8")
        if UPDATE:
            with open(GOLDEN, "w", encoding="utf-8") as f:
                f.write(got)
            return
        with open(GOLDEN, encoding="utf-8") as f:
            want = f.read()
        changed = [
            "  pinned: %s\n  now:    %s" % (w, g)
            for w, g in zip(want.splitlines(), got.splitlines()) if w != g
        ]
        self.assertEqual(len(got.splitlines()), len(want.splitlines()),
                         "a different number of files")
        self.assertFalse(changed, "%d verdicts changed:\n%s" % (
            len(changed), "\n".join(changed[:40])))


def main():
    global QIRVA, DETECT, UPDATE
    if len(sys.argv) < 3:
        sys.exit(__doc__.split("\n\n")[1])
    QIRVA = os.path.abspath(sys.argv.pop(1))
    DETECT = os.path.abspath(sys.argv.pop(1))
    if "--update" in sys.argv:
        sys.argv.remove("--update")
        UPDATE = True
    unittest.main()


if __name__ == "__main__":
    main()
