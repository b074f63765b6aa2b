#!/usr/bin/env python3
"""Holds README.md to the program: its coding table has the labels of the
usage text, what it and the package description say of the codings in words
is what the program has, the translations it calls rejected are, its
examples print what they show when run as the README says, and the number
of names it and the manual give for coding F is the number the program
knows."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import cli_support
import doc_support
from cli_support import INTERMEDIATE, QirvaTestCase

SOURCE_DIR = os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
README = os.path.join(SOURCE_DIR, "README.md")
PAGE = os.path.join(SOURCE_DIR, "doc", "qirva.1")
PACKAGING = os.path.join(SOURCE_DIR, "cmake", "packaging.cmake")

HAVE_GROFF = shutil.which("groff") is not None


def readme():
    with open(README, encoding="utf-8") as f:
        return f.read()


def fenced_blocks(text):
    """(info string, body) of each fenced block, in order."""
    return re.findall(r"^```(\w*)\n(.*?)^```$", text, re.M | re.S)


class CodingTableTest(unittest.TestCase):
    def test_labels_are_those_of_the_usage_text(self):
        # The table under its heading row, two codings a row.
        lines = readme().splitlines()
        start = lines.index("| letter | coding | letter | coding |") + 2
        table = {}
        for line in lines[start:]:
            if not line.startswith("|"):
                break
            cells = [cell.strip() for cell in line.strip("|").split("|")]
            for letter, label in zip(cells[0::2], cells[1::2]):
                if letter:
                    table[letter] = label
        self.assertEqual(table, doc_support.usage_labels())


class CodingsInWordsTest(unittest.TestCase):
    """The phrases that count the codings, in the README and in the package
    description, and the letters the README says the command line takes."""

    def texts(self):
        with open(PACKAGING, encoding="utf-8") as f:
            return {"README.md": readme(), "cmake/packaging.cmake": f.read()}

    def test_counts(self):
        # Each document gives the counts it gives once or more, and right.
        cases = [
            (r"between (\d+) codings", len(doc_support.usage_labels())),
            (r"(\w+)\s+single-byte\s+Cyrillic\s+code\s+pages",
             doc_support.single_byte_count()),
            (r"the (\w+) code (?:pages|tables)\b",
             doc_support.single_byte_count()),
        ]
        seen = set()
        for name, text in self.texts().items():
            for pattern, expected in cases:
                for word in re.findall(pattern, text):
                    if doc_support.number(word) is None:
                        continue  # "the standard code pages"
                    with self.subTest(document=name, phrase=pattern):
                        self.assertEqual(doc_support.number(word), expected)
                    seen.add(pattern)
        self.assertEqual(seen, {pattern for pattern, _ in cases})

    def test_small_letters(self):
        last = list(doc_support.usage_labels())[-1].lower()
        self.assertEqual(re.findall(r"Lower-case letters `a` to `(\w)` work",
                                    readme()), [last])

    def test_rejected_translations_are_rejected(self):
        # The translations the row of exit status 4 gives as examples.
        lines = readme().splitlines()
        start = lines.index("### Exit statuses")
        row = next(line for line in lines[start:] if line.startswith("| 4 |"))
        examples = [t for t in re.findall(r"`([^`]+)`", row)
                    if re.fullmatch(r"[0-9A-Za-z]{2,4}", t)]
        self.assertGreaterEqual(len(examples), 4, row)
        for translation in examples:
            with self.subTest(translation=translation):
                self.assertIsNone(doc_support.converts(translation))


class ExampleTest(QirvaTestCase):
    """Runs the README's example session: the setup block that makes the
    scratch directory, then each command of the transcript after it, from
    the top of the source tree as the README says. The program under test
    goes first on PATH, and mktemp makes the scratch directory inside this
    test's own directory."""

    def sessions(self):
        """Each setup block that makes a scratch directory, with the
        transcript after it."""
        blocks = fenced_blocks(readme())
        found = []
        for i, (info, body) in enumerate(blocks):
            if info == "sh" and "mktemp -d" in body:
                self.assertEqual(blocks[i + 1][0], "console",
                                 "no transcript after the setup block")
                found.append((body, blocks[i + 1][1]))
        self.assertTrue(found, "no setup block with mktemp -d in the README")
        return found

    def test_transcript(self):
        for n, (setup, transcript) in enumerate(self.sessions()):
            with self.subTest(session=n):
                self.run_session(setup, transcript)

    def run_session(self, setup, transcript):
        commands = []
        for line in transcript.splitlines():
            if line.startswith("$ "):
                commands.append((line[2:], []))
            else:
                commands[-1][1].append(line)
        # Each command's output, standard error included, ends with a marker
        # line that carries its status.
        # The program under test comes first on PATH from the README's own
        # PATH line on, so that the setup's commands run it too.
        ours = 'PATH="%s:$PATH"' % os.path.dirname(cli_support.QIRVA)
        lines = setup.splitlines()
        at = next((i + 1 for i, line in enumerate(lines)
                   if line.startswith("export PATH=")), 0)
        script = lines[:at] + [ours] + lines[at:] + ["exec 2>&1"]
        for command, _ in commands:
            script += [command, "printf '\\n@@@ %d\\n' $?"]
        scratch_parent = tempfile.mkdtemp(dir=self.dir)
        env = dict(os.environ, TMPDIR=scratch_parent, LC_ALL="C.UTF-8")
        proc = subprocess.run(["sh", "-c", "\n".join(script)], cwd=SOURCE_DIR,
                              env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        pieces = re.split(r"\n@@@ (\d+)\n", proc.stdout.decode("utf-8"))
        outputs = pieces[0:-1:2]
        statuses = [int(s) for s in pieces[1::2]]
        self.assertEqual(len(outputs), len(commands), proc.stdout)
        for (command, shown), output, status in zip(commands, outputs, statuses):
            with self.subTest(command=command):
                self.assertEqual(status, 0)
                self.assertEqual(output.splitlines(), shown)
        # The scratch directory holds the copy of the sample and what the
        # examples wrote, and no intermediate file.
        # Wine makes a directory of its own (wine-XXXXXX) in TMPDIR.
        (scratch,) = [n for n in os.listdir(scratch_parent)
                      if not (cli_support.WINDOWS and n.startswith("wine-"))]
        left = os.listdir(os.path.join(scratch_parent, scratch))
        self.assertIn("sample-cp1251.txt", left)
        self.assertEqual([n for n in left if INTERMEDIATE.match(n)], [])
        shutil.rmtree(scratch_parent)


class NameCountTest(QirvaTestCase):
    def named_code_points(self):
        """How many code points coding F lists by a name, not as "?"."""
        units = b"".join(c.to_bytes(2, "little") for c in range(0x10000))
        result = self.run_qirva(["0F"], stdin=units)
        self.assertEqual(result.status, 0, repr(result))
        lines = result.stdout.split(b"\n")[:-1]
        self.assertEqual(len(lines), 0x10000)
        return sum(1 for line in lines if line != b"?")

    def test_readme_and_manual_give_the_count(self):
        count = self.named_code_points()
        self.assertEqual(
            re.findall(r"knows the names of\s+(\d+)\s+characters", readme()),
            [str(count)])
        if HAVE_GROFF:
            proc = subprocess.run(["groff", "-man", "-t", "-Tascii", "-P-cbou",
                                   "-rLL=2000n", PAGE], stdout=subprocess.PIPE,
                                  check=True)
            page = proc.stdout.decode("ascii")
            self.assertEqual(
                re.findall(r"knows the names of\s+(\d+)\s+characters", page),
                [str(count)])


if __name__ == "__main__":
    cli_support.main()
