#!/usr/bin/env python3
"""Checks the manual page doc/qirva.1 against the program: it renders without
warnings, its coding table is the one of the usage text, what it says of the
codings in words (how many, which letters, which are sources, which read
escapes) is what the program does, its exit statuses are the ones the
program ends with, and its example transcripts give the output they show."""

import os
import re
import shutil
import subprocess
import unittest

import cli_support
import doc_support
import reference_model as model
from cli_support import INTERMEDIATE, QirvaTestCase

PAGE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                     "..", "..", "doc", "qirva.1"))

HAVE_GROFF = shutil.which("groff") is not None
HAVE_MAN = shutil.which("man") is not None


def page_source():
    with open(PAGE, encoding="ascii") as f:
        return f.read()


def render_plain():
    """The page as plain text, one line per paragraph: a very long line and
    no hyphenation keep every sentence whole for the searches below."""
    proc = subprocess.run(
        ["groff", "-man", "-t", "-Tascii", "-P-cbou", "-rLL=2000n", "-rHY=0",
         PAGE], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return proc.stdout.decode("ascii")


def section(text, title):
    """The lines of one section of the rendered page, without its heading."""
    lines = text.splitlines()
    start = lines.index(title) + 1
    end = start
    while end < len(lines) and (lines[end] == "" or lines[end][0] == " "):
        end += 1
    return lines[start:end]


def table_rows():
    """The rows of the coding table in the page source: letter -> fields."""
    source = page_source()
    table = source[source.index(".TS\n"):source.index(".TE\n")].splitlines()
    # Options, format (ending with "."), heading; then the rows.
    format_end = next(i for i, line in enumerate(table) if line.endswith("."))
    rows = [line.split("|") for line in table[format_end + 2:]]
    return {row[0]: row for row in rows}


class RenderTest(unittest.TestCase):
    @unittest.skipUnless(HAVE_GROFF, "groff is not installed")
    def test_groff_warns_nothing(self):
        proc = subprocess.run(["groff", "-man", "-t", "-ww", "-z", PAGE],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stderr.decode(), "")

    @unittest.skipUnless(HAVE_MAN, "man is not installed")
    def test_man_warns_nothing(self):
        env = dict(os.environ, MANWIDTH="80")
        proc = subprocess.run(["man", "--warnings", "-l", PAGE], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stderr.decode(), "")
        self.assertIn("EXIT STATUS", proc.stdout.decode("utf-8", "replace"))

    def test_source_is_ascii_with_tbl_marker(self):
        source = page_source()
        # Without the marker man does not run tbl, and the table comes out raw.
        self.assertTrue(source.startswith("'\\\" t\n"))
        self.assertNotRegex(source, r"[ \t]\n", "trailing white space")


class CodingTableTest(unittest.TestCase):
    def test_every_coding_of_the_usage_text_is_in_the_table(self):
        usage = doc_support.usage_labels()
        self.assertEqual(len(usage), model.CODING_COUNT, usage)
        rows = table_rows()
        self.assertEqual(sorted(rows), sorted(usage))
        for letter, label in usage.items():
            row = rows[letter]
            self.assertEqual(row[2], label, "label of coding " + letter)
            self.assertEqual(int(row[1]), model.coding_number(ord(letter)),
                             "number of coding " + letter)

    @unittest.skipUnless(HAVE_GROFF, "groff is not installed")
    def test_options_of_the_usage_text_are_in_the_synopsis(self):
        usage = subprocess.run([cli_support.QIRVA, "--help"],
                               stdout=subprocess.PIPE, check=True).stdout
        options = re.findall(r"qirva (-\S+)", usage.decode("ascii"))
        self.assertEqual(options, ["-V", "--help"])
        synopsis = " ".join(section(render_plain(), "SYNOPSIS"))
        words = synopsis.replace("[", " ").replace("]", " ").split()
        for option in options:
            self.assertIn(option, words)


@unittest.skipUnless(HAVE_GROFF, "groff is not installed")
class CodingsInWordsTest(unittest.TestCase):
    """The sentences of the page that count or list codings, against the
    program (and the reference model for which are single-byte)."""

    @classmethod
    def setUpClass(cls):
        cls.page = render_plain()

    def phrase(self, pattern):
        found = re.findall(pattern, self.page)
        self.assertEqual(len(found), 1, "%r in the page: %r" % (pattern, found))
        return found[0]

    def test_counts(self):
        self.assertEqual(int(self.phrase(r"It knows (\d+) codings")),
                         len(doc_support.usage_labels()))
        for pattern in (r"(\w+) single-byte Cyrillic code pages",
                        r"of the (\w+) code pages"):
            with self.subTest(pattern=pattern):
                self.assertEqual(doc_support.number(self.phrase(pattern)),
                                 doc_support.single_byte_count())

    def test_letters(self):
        last = list(doc_support.usage_labels())[-1]
        self.assertEqual(self.phrase(r"The coding letters are 0 to 9 and A to "
                                     r"(\w); the lower-case letters a to (\w) "
                                     r"work too"), (last, last.lower()))

    def test_sets(self):
        sources = doc_support.source_codings()
        readers = doc_support.escape_readers()
        cases = [
            (r"The source must be a coding from ([^:]+):", sources),
            (r"Codings ([^.]+?) have one byte per character",
             set(model.SINGLE_BYTE_CODINGS)),
            (r"decoders of the seven- and eight-bit codings \(([^)]+)\)",
             readers),
            (r"The UTF-8 and two-byte decoders \(([^)]+)\) never read",
             sources - readers),
        ]
        for pattern, expected in cases:
            with self.subTest(pattern=pattern):
                self.assertEqual(doc_support.coding_set(self.phrase(pattern)),
                                 expected)


@unittest.skipUnless(HAVE_GROFF, "groff is not installed")
class ExitStatusTest(QirvaTestCase):
    # (argv, status, words of the page's entry for that status, why)
    CASES = [
        ([], 0, "usage text", "no arguments print the usage"),
        (["55", "src", "dst"], 0, "conversion ran to its end",
         "a plain conversion"),
        (["55", "src", "no-such-dir/dst"], 1,
         "destination cannot be opened for writing", "missing directory"),
        (["55", "src", "/dev/full"], 1, "writing or closing the destination",
         "a full device"),
        (["55", "no-such-file"], 2, "source cannot be opened for reading",
         "missing source"),
        (["55", "."], 2, "reading it failed", "a directory as source"),
        (["55", "a", "b", "c"], 3, "Wrong number of arguments",
         "four arguments"),
        (["F5"], 4, "F as the source coding", "names are a result only"),
        (["55S"], 4, "a mode letter other than", "capital mode letter"),
        (["5" + model.coding_letter(model.CODING_COUNT)], 4,
         "a letter that stands for no coding", "unknown letter"),
        (["555u"], 4, "a wrong length", "four characters"),
        (["-x"], 4, "a sole argument beginning with", "unknown option"),
    ]

    def page_statuses(self):
        entries = {}
        for line in section(render_plain(), "EXIT STATUS"):
            match = re.match(r"^ +(\d+) +(\S.*)$", line)
            if match:
                entries[int(match.group(1))] = match.group(2)
        return entries

    def test_page_lists_statuses_0_to_4(self):
        self.assertEqual(sorted(self.page_statuses()), [0, 1, 2, 3, 4])

    def test_each_status_is_described_by_its_cause(self):
        entries = self.page_statuses()
        self.write_file("src", b"text\n")
        for argv, status, words, why in self.CASES:
            with self.subTest(why=why):
                if "dst" in argv:
                    self.expect_file("dst")
                result = self.run_qirva(argv)
                self.assertEqual(result.status, status, repr(result))
                self.assertIn(words, entries[status])

    def test_version_line_on_a_full_output(self):
        with open("/dev/full", "wb") as full:
            proc = subprocess.run([cli_support.QIRVA, "-V"], stdout=full,
                                  stderr=subprocess.PIPE, cwd=self.dir)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("version line could not be written",
                      self.page_statuses()[1])


@unittest.skipUnless(HAVE_GROFF, "groff is not installed")
class ExampleTest(QirvaTestCase):
    """Runs the transcripts of the EXAMPLES section that make their own input
    (those that begin with printf) and compares what they print, standard
    error included, with what the page shows."""

    def transcripts(self):
        blocks, block = [], None
        for line in section(render_plain(), "EXAMPLES"):
            if line.startswith("              "):
                if block is None:
                    block = []
                    blocks.append(block)
                block.append(line.strip())
            elif line:
                block = None
        return [b for b in blocks if b[0].startswith("$ printf")]

    def test_transcripts(self):
        blocks = self.transcripts()
        self.assertGreaterEqual(len(blocks), 2, "no transcripts found")
        env = dict(os.environ)
        env["PATH"] = os.path.dirname(cli_support.QIRVA) + os.pathsep + env["PATH"]
        for block in blocks:
            commands = []
            for line in block:
                if line.startswith("$ "):
                    commands.append([line[2:], []])
                else:
                    commands[-1][1].append(line)
            for command, shown in commands:
                with self.subTest(command=command):
                    proc = subprocess.run(
                        ["sh", "-c", command], cwd=self.dir, env=env,
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                    self.assertEqual(proc.returncode, 0, command)
                    self.assertEqual(proc.stdout.decode("latin-1").splitlines(),
                                     shown)
        for name in os.listdir(self.dir):
            if not INTERMEDIATE.match(name):
                self.expect_file(name)


if __name__ == "__main__":
    cli_support.main()
