#!/usr/bin/env python3
"""Measures how qirva-detect finds and converts files that mix codings.

    bench/mixed_bench.py path/to/qirva path/to/qirva-detect [options]

Builds nothing: give it a qirva and a qirva-detect binary (the `bench`
preset's build/bench/ has both). The Russian text is evaluation_text() of
tools/detect_corpus.py, never the text qirva-detect's statistics are made
from; --text training takes that text instead, on which the costs of the
search for parts (src/detect/tuning.h) are tuned, so that the evaluation
text stays held out for them too. The parts of mixed files are coded character by character through the
tables of bench/detect_bench.py (made with the qirva binary and checked
against it on the whole text), the clean files by qirva itself; the
generator of bench/archive_bench.py draws the pieces, names the files and
knows the garblings.

Mixed files (--count). Each holds whole lines of the text (its paragraphs,
or the paragraphs wrapped at 64 or 76 columns), in one of two kinds:

- two or three parts of 200 bytes to 20 KB each (log-uniform), each in its
  own coding: a single-byte coding 2..B or UTF-8, the common ones (1, 2, 3,
  5) most. In some files one part (in some files of three parts, two) is
  text garbled by a wrong conversion, drawn as the archive benchmark draws
  its garblings (UTF-8 read as a single-byte coding and saved as UTF-8, S
  read as R and saved as UTF-8 or as S, UTF-8 read as CP1251 twice). In
  some files ASCII lines stand between the parts: English lines, blank
  lines, mail headers, lines of numbers;
- two codings line by line, as in the archive benchmark: runs of 1 to 4
  lines of 40 to 120 characters, by turns in each.

A line that a part's coding cannot carry exactly (a character it lacks, or
one its garbling loses) is drawn again: the next line of the text is taken.
Neighbouring parts differ: neither reads the other's text from its bytes.
The truth of a mixed file is the text of its parts, in UTF-8, with the
ASCII lines as they are: what -x 1 must make of it. The generator checks
that every part's bytes read back through qirva (its coding, or the repair
of its garbling) as its text, and stops if one does not.

Clean files (--clean-count), each in one coding: every source coding of
qirva, the two-byte and seven-bit ones too (the archive benchmark's
weights), of 64 bytes to 1 MiB (log-uniform), the text alone or with lines
of one class of tests/cli/detect_shapes.py set in between (English lines
and words, mail headers, source code, numbers, box drawing, DOS signs,
Ukrainian and other Cyrillic lines, short lines and capitals, quotation
marks), some with CR LF line ends; and every file shape of that module as
it is. The truth of a clean file is the archive benchmark's: what qirva's
X1 makes of it where that is exact, or the file as it is.

qirva-detect runs twice on the files: --json on all of them (in batches)
and -x 1 -r on a fresh copy of the tree (made untimed, then synced),
--runs times, the wall time the median and the first round scored. Every
file is compared byte for byte with its truth. In the --json line of a file
found mixed ("kind": "mixed") each member of "parts" gives "lines" (first
and last, counted from 1), "offset" and "length" in bytes, "coding",
"repair" and "unclear".

The report: the mixed files converted byte for byte, garbled (changed, but
not into the truth) and left (with qirva-detect's lines, grouped), by kind
of mixing; from --json, the mixed files found mixed, with the right number
of parts (the fewest runs of lines that one coding or repair each reads as
their text; ASCII lines read alike in every part), and with every part
right (its coding and repair read its lines as their text); the clean
files found mixed (none should be) and those -x changed into anything but
their truth, by coding and by class; the time of -x and its MB/s.

--keep DIR writes the files (DIR/files), what each should become
(DIR/expected) and DIR/manifest.json: for each file its kind, its parts
(lines, first and last, counted from 1; byte offset and length; coding,
label and the repair that reads them) and the ASCII lines between them.
"""

import argparse
import collections
import concurrent.futures
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tools"))
sys.path.insert(0, os.path.join(REPO, "tests", "cli"))
sys.path.insert(0, HERE)
import archive_bench  # noqa: E402
import detect_bench  # noqa: E402
import detect_corpus  # noqa: E402
import detect_shapes  # noqa: E402

MIB = 1 << 20
SINGLE_BYTE = detect_bench.SINGLE_BYTE
SEVEN_BIT = archive_bench.SEVEN_BIT

SOURCES_SET = set(detect_bench.SOURCES)
percent = archive_bench.percent

# How often each coding holds a part of a mixed file.
PART_WEIGHTS = {"1": 10, "2": 10, "3": 8, "5": 10, "4": 1, "6": 1.5,
                "7": 1, "8": 1, "9": 1, "A": 1, "B": 1}

# The classes of lines set among the text of a clean file, by weight.
INSERT_WEIGHTS = {
    "english lines": 3, "english words": 2, "mail headers": 3,
    "source code": 1, "numbers": 3, "box drawing": 2, "dos signs": 1,
    "ukrainian lines": 2, "other cyrillic lines": 1, "short lines": 2,
    "capitals": 1, "quotation marks": 3,
}

QUOTES = [("\u00ab", "\u00bb"), ("\u201e", "\u201c"), ("\u201c", "\u201d"),
          ("\u2014 ", "")]

# Wrap widths of the text's lines: None keeps each paragraph a line.
WIDTHS = [None, 64, 76]


def wrap(paragraph, width):
    """The paragraph in lines of at most width characters, broken at
    spaces (a longer word a line of its own)."""
    return re.findall(r"\S.{0,%d}(?= |$)|\S+" % (width - 1), paragraph)


def char_class(chars):
    """A pattern of any of the characters, or of nothing."""
    return re.compile("[%s]" % "".join(re.escape(c) for c in sorted(chars))
                      if chars else "(?!)")


def shape_chars():
    """Every character the lines of detect_shapes hold: the text may lack
    some, and which codings carry them is read from qirva too."""
    texts = (detect_shapes.PROSE + detect_shapes.SHORT_LINES
             + detect_shapes.WORDS + detect_shapes.CAPITALS
             + detect_shapes.UKRAINIAN + detect_shapes.OTHER_CYRILLIC
             + detect_shapes.OTHER_CYRILLIC_WORDS + detect_shapes.DOS_SIGNS
             + detect_shapes.ENGLISH_WORDS + detect_shapes.ENGLISH_LINES
             + [detect_shapes.ENGLISH_PREFACE, detect_shapes.MAIL_HEADERS,
                detect_shapes.SOURCE_CODE, detect_shapes.BOX_TOP,
                detect_shapes.BOX_BOTTOM, "\u2551"]
             + [a + b for a, b in QUOTES])
    return "".join(sorted(set("".join(texts)) - {"\n", "\r"}))


class Key:
    """How the text of a part becomes its bytes: a coding, or a garbling
    saved in a coding; and the translations that read the bytes back as
    the text in UTF-8."""

    def __init__(self, name, coding, table, bad, read, way=None,
                 changed=None):
        self.name = name        # "5", or "1 as 5 as 5" for a garbling
        self.coding = coding    # the coding its bytes are in
        self.table = table      # character -> bytes
        self.bad = bad          # characters it does not carry exactly
        self.read = read        # translations from the bytes to the text
        self.way = way          # the kind of garbling, or None
        self.changed = changed  # characters the garbling changes

    @property
    def repair(self):
        return self.read if self.way else []


class Entry(archive_bench.Item):
    """A file, its truth and what it is made of."""
    __slots__ = ("group", "parts", "gaps", "expected_parts", "coding",
                 "shape", "garbled", "ascii")

    def __init__(self, rel, kind, detail, data, accepted=None):
        super().__init__(rel, kind, detail, data, accepted)
        self.group = None          # "parts", "line by line" or "clean"
        self.parts = []            # (key, first line, last line) from 1
        self.gaps = []             # (first, last) of the ASCII lines
        self.expected_parts = 1    # the fewest parts that read it right
        self.coding = None         # of a clean file
        self.shape = None          # of a clean file: its class
        self.garbled = False       # a mixed file with a garbled part
        self.ascii = False         # a mixed file with ASCII between parts


class Mixer:
    """Makes the mixed and the clean files."""

    def __init__(self, args, generator, paragraphs, extras):
        self.args = args
        self.gen = generator
        self.rng = generator.rng
        self.line_sets = {}
        for width in WIDTHS:
            if width is None:
                self.line_sets[width] = list(paragraphs)
            else:
                lines = []
                for p in paragraphs:
                    lines.extend(wrap(p, width))
                    lines.append("")
                self.line_sets[width] = lines
        self.garblings = archive_bench.garblings()
        # The text twice over, so that a clean file can reach a mebibyte.
        self.long_text = generator.text + "\n" + generator.text
        # The characters of the file shapes, which the text may lack.
        self.extras = detect_bench.Tables(generator.tables.qirva, extras)
        self.inexact = {}
        self.keys = {}
        self.widths = {}

    def bad_chars(self, coding, lost_only=False):
        """The characters qirva does not read back from their bytes in the
        coding: those it writes "?" for, with lost_only, or all."""
        key = (coding, lost_only)
        if key not in self.inexact:
            bad = set()
            for tables in (self.gen.tables, self.extras):
                back = tables.get(["1" + coding, coding + "1"])
                bad |= {c for c, v in back.items() if c != "\n" and (
                    v == b"?" and c != "?" if lost_only
                    else v != c.encode("utf-8"))}
            self.inexact[key] = bad
        return self.inexact[key]

    def clean_key(self, coding):
        if coding not in self.keys:
            self.keys[coding] = Key(coding, coding, self.gen.table(coding),
                                    char_class(self.bad_chars(coding)),
                                    [] if coding == "1" else [coding + "1"])
        return self.keys[coding]

    def garbled_key(self, source, garble, way):
        name = "%s as %s" % (source, " as ".join(t[0] for t in garble))
        saved = garble[-1][1]
        if saved != "1":
            name += ", saved as %s" % saved
        if name not in self.keys:
            table, _, lossy, changed = self.gen.garbling(source, garble)
            if saved == "1":
                undo = ["1" + t[0] for t in reversed(garble)]
            else:
                undo = [t[1] + t[0] for t in reversed(garble)]
            if source != "1":
                undo.append(source + "1")
            bad = re.compile(lossy.pattern + "|" + char_class(
                self.bad_chars(source)).pattern)
            self.keys[name] = Key(name, saved, table, bad, undo, way,
                                  changed)
        return self.keys[name]

    # -- mixed files --

    def pick_key(self, garbled):
        rng = self.rng
        if garbled:
            _, source, garble, way = rng.choices(
                self.garblings, [g[0] for g in self.garblings])[0]
            return self.garbled_key(source, garble, way)
        codings = list(PART_WEIGHTS)
        return self.clean_key(rng.choices(
            codings, [PART_WEIGHTS[c] for c in codings])[0])

    def fit(self, line, table, room):
        """The longest start of the line, ended at a word, whose bytes with
        a line end fit in room; or None."""
        _, widths, _ = self.gen.maps(table)
        sizes = line.translate(widths).encode("latin-1")
        total = len(table["\n"])
        best = None
        for i, n in enumerate(sizes):
            if line[i] == " " and total <= room:
                best = i
            total += n
            if total > room:
                break
        else:
            return line
        return line[:best] if best else None

    def draw_lines(self, key, size, lines):
        """Lines of the text from a random start that the key carries
        exactly, of about size bytes, holding a character the garbling
        changes; None when no such lines were found."""
        rng = self.rng
        for _ in range(30):
            i = rng.randrange(len(lines))
            out = []
            total = 0
            while total < size and i < len(lines):
                line = lines[i]
                i += 1
                # A line the key cannot carry is left out, and with it the
                # blank lines it would leave in a row: a part is lines of
                # text, not the blank lines of text a garbling loses.
                if key.bad.search(line) or (not line and (not out
                                                          or not out[-1])):
                    continue
                n = len(self.gen.encode(line + "\n", key.table))
                if total + n > size:
                    head = self.fit(line, key.table, size - total)
                    if head:
                        out.append(head)
                    break
                out.append(line)
                total += n
            text = "".join(line + "\n" for line in out)
            if (len(self.gen.encode(text, key.table)) < min(200, size)
                    or len(re.findall("[\u0400-\u04ff]", text))
                    < len(text) // 4):
                continue
            if key.changed is not None and not key.changed.search(text):
                continue
            return out
        return None

    def reads_as(self, key, lines, data):
        """Whether the key reads data as the text of the lines."""
        text = "".join(line + "\n" for line in lines)
        return (not key.bad.search(text)
                and self.gen.encode(text, key.table) == data)

    def ascii_block(self):
        rng = self.rng
        kinds = rng.sample(["english", "blank", "mail", "numbers"],
                           rng.choice([1, 1, 2]))
        out = []
        for kind in kinds:
            if kind == "english":
                out += self.gen.english(rng.randint(40, 300)).strip(
                    "\n").split("\n")
            elif kind == "blank":
                out += [""] * rng.randint(1, 3)
            elif kind == "mail":
                out += self.mail_headers()
            else:
                out += self.numbers(rng.randint(1, 8))
        return out

    def mail_headers(self):
        rng = self.rng

        def word():
            return rng.choice(archive_bench.ENGLISH)
        lines = ["", "From %s@example.org Mon Mar %2d 12:%02d:07 1998"
                 % (word(), rng.randint(1, 28), rng.randint(0, 59)),
                 "From: %s <%s@example.org>" % (word().capitalize(), word()),
                 "To: %s@example.org" % word(),
                 "Subject: Re: %s %s" % (word(), word()),
                 "Date: Mon, %d Mar 1998 12:%02d:07 +0300"
                 % (rng.randint(1, 28), rng.randint(0, 59)),
                 "Message-ID: <%d.%d@example.org>"
                 % (rng.randint(10**6, 10**7), rng.randint(1, 999)), ""]
        return lines[rng.choice([0, 1]):]

    def numbers(self, count):
        rng = self.rng
        out = []
        for _ in range(count):
            out.append(rng.choice([
                "%04d-%02d-%02d %02d:%02d %7d %8.2f" % (
                    rng.randint(1990, 2005), rng.randint(1, 12),
                    rng.randint(1, 28), rng.randint(0, 23),
                    rng.randint(0, 59), rng.randint(0, 10**6),
                    rng.uniform(0, 1000)),
                " ".join(str(rng.randint(0, 9999))
                         for _ in range(rng.randint(2, 10))),
                "%d.%d.%d" % (rng.randint(1, 20), rng.randint(0, 9),
                              rng.randint(0, 99)),
                "%d%%" % rng.randint(0, 100)]))
        return out

    def mixed_entry(self, group, pieces):
        """The entry of a mixed file from its pieces: (key, lines) for a
        part, (None, lines) for ASCII lines."""
        data = []
        truth = []
        line_no = 1
        entry = Entry(self.gen.name("text"), None, None, None)
        entry.group = group
        compat = []
        keys = [k for k, _ in pieces if k is not None]
        for key, lines in pieces:
            first = line_no
            for line in lines:
                text = line + "\n"
                raw = (self.gen.encode(text, key.table) if key
                       else text.encode("ascii"))
                data.append(raw)
                truth.append(text.encode("utf-8"))
                compat.append({k.name for k in keys
                               if self.reads_as(k, [line], raw)})
                line_no += 1
            if key is None:
                entry.gaps.append((first, line_no - 1))
            else:
                entry.parts.append((key, first, line_no - 1))
        entry.data = b"".join(data)
        entry.accepted = [b"".join(truth)]
        # The fewest runs of lines each read right by one key: a run goes
        # on while some key reads all of its lines.
        runs = 1
        current = {k.name for k in keys}
        for names in compat:
            if current & names:
                current &= names
            else:
                runs += 1
                current = names
        entry.expected_parts = runs
        entry.garbled = any(k.way for k in keys)
        entry.ascii = bool(entry.gaps)
        entry.detail = " / ".join(k.name for k, _, _ in entry.parts)
        return entry

    def make_parts(self):
        rng = self.rng
        count = rng.choices([2, 3], [65, 35])[0]
        garbled = set()
        if rng.random() < 0.4:
            garbled.add(rng.randrange(count))
            if count == 3 and rng.random() < 0.2:
                garbled.add(rng.randrange(count))
        between = rng.random() < 0.5
        lines = self.line_sets[rng.choice(WIDTHS)]
        parts = []
        for n in range(count):
            for _ in range(50):
                key = self.pick_key(n in garbled)
                if parts and key.name == parts[-1][0].name:
                    continue
                size = archive_bench.log_size(rng, 200, 20000)
                drawn = self.draw_lines(key, size, lines)
                if drawn is None:
                    continue
                data = self.gen.encode("".join(x + "\n" for x in drawn),
                                       key.table)
                if parts:
                    last_key, last_lines, last_data = parts[-1]
                    if (self.reads_as(last_key, drawn, data)
                            or self.reads_as(key, last_lines, last_data)):
                        continue
                parts.append((key, drawn, data))
                break
            else:
                raise detect_bench.Failure("no part found for a mixed file")
        pieces = []
        gaps = [between and (rng.random() < 0.8) for _ in range(count - 1)]
        if between and not any(gaps):
            gaps[rng.randrange(count - 1)] = True
        for n, (key, drawn, _) in enumerate(parts):
            if n and gaps[n - 1]:
                pieces.append((None, self.ascii_block()))
            pieces.append((key, drawn))
        entry = self.mixed_entry("parts", pieces)
        entry.kind = "mixed: %d parts" % count
        return entry

    def make_line_by_line(self):
        rng = self.rng
        pair = rng.choice(archive_bench.MIXED_PAIRS)
        keys = [self.clean_key(c) for c in pair]
        text = self.gen.text
        pos = rng.choice(self.gen.starts)
        pieces = []
        which = 1
        wanted = rng.randint(8, 40)
        made = 0
        while made < wanted:
            which = 1 - which
            run = []
            for _ in range(rng.randint(1, 4)):
                while True:
                    end = text.find(" ", pos + rng.randint(40, 120))
                    if end < 0:
                        pos = rng.choice(self.gen.starts)
                        continue
                    line = text[pos:end].replace("\n", " ").strip()
                    pos = end + 1
                    if line and not keys[which].bad.search(line):
                        break
                run.append(line)
                made += 1
            pieces.append((keys[which], run))
        entry = self.mixed_entry("line by line", pieces)
        entry.kind = "mixed: two codings line by line"
        entry.detail = "%s and %s" % tuple(pair)
        return entry

    # -- clean files --

    def insert_block(self, shape):
        rng = self.rng
        ds = detect_shapes
        if shape == "english lines":
            return (self.gen.english(rng.randint(40, 400)).strip("\n")
                    .split("\n") if rng.random() < 0.5
                    else [rng.choice(ds.ENGLISH_LINES)])
        if shape == "english words":
            return [rng.choice(ds.ENGLISH_WORDS)]
        if shape == "mail headers":
            return self.mail_headers()
        if shape == "source code":
            return ds.SOURCE_CODE.rstrip("\n").split("\n")
        if shape == "numbers":
            return self.numbers(rng.randint(1, 12))
        if shape == "box drawing":
            title = rng.choice(ds.CAPITALS)[:38]
            return [ds.BOX_TOP, "\u2551 " + title.ljust(38) + " \u2551",
                    ds.BOX_BOTTOM]
        if shape == "dos signs":
            return [rng.choice(ds.DOS_SIGNS)]
        if shape == "ukrainian lines":
            return [rng.choice(ds.UKRAINIAN)]
        if shape == "other cyrillic lines":
            return [rng.choice(ds.OTHER_CYRILLIC + ds.OTHER_CYRILLIC_WORDS)]
        if shape == "short lines":
            return [rng.choice(ds.SHORT_LINES + ds.WORDS)]
        if shape == "capitals":
            return [rng.choice(ds.CAPITALS)]
        opening, closing = rng.choice(QUOTES)
        return [opening + rng.choice(ds.SHORT_LINES) + closing]

    def carried(self, coding, shape):
        """Whether the coding holds every character of the class's lines
        (the seven-bit codings: writes none of them as "?")."""
        probe = []
        for _ in range(12):
            probe += self.insert_block(shape)
        bad = self.bad_chars(coding, coding in SEVEN_BIT)
        return not any(c in bad for c in "".join(probe))

    def make_clean(self, coding, shape, crlf):
        """A clean file, its bytes to be made by qirva (encode_clean)."""
        rng = self.rng
        gen = self.gen
        table = gen.table(coding)
        size = archive_bench.log_size(rng, 64, MIB)
        if shape != "plain":
            size = int(size * 0.8)
        if coding in SEVEN_BIT and rng.random() < 0.6:
            # From a stretch that the coding reads back exactly.
            piece = gen.piece(size, table, coding)
        else:
            if coding not in self.widths:
                sample = gen.text[:100000]
                self.widths[coding] = len(gen.encode(sample, table)) / len(
                    sample)
            start = rng.choice(gen.starts)
            end = start + max(8, int(size / self.widths[coding]))
            piece = archive_bench.end_at_line(self.long_text, start, end)
        lines = piece.rstrip("\n").split("\n")
        width = rng.choice(WIDTHS)
        if width:
            lines = [w for line in lines for w in wrap(line, width)]
        if shape != "plain":
            out = []
            every = rng.randint(3, 60)
            for n, line in enumerate(lines):
                out.append(line)
                if n % every == every - 1 or (n == 0 and len(lines) < every):
                    out += self.insert_block(shape)
            lines = out
        end = "\r\n" if crlf else "\n"
        text = "".join(line + end for line in lines)
        entry = Entry(gen.name("text"), "clean", coding, None)
        entry.group = "clean"
        entry.coding = coding
        entry.shape = shape + (", CR LF" if crlf else "")
        entry.accepted = ("pending", coding, text)
        return entry

    def make_shapes(self, qirva):
        out = []

        def encode(text, letter):
            data, lost = qirva.run("1" + letter, text.encode("utf-8"))
            return data

        def convert(translation, data):
            result, lost = qirva.run(translation, data)
            return None if lost else result
        for case in detect_shapes.cases(encode, convert):
            entry = Entry(self.gen.name("text"), "clean", case.coding,
                          case.data)
            entry.group = "clean"
            entry.coding = case.coding
            entry.shape = "shape: " + case.shape
            if case.original is not None:
                entry.accepted = [case.original]
            elif case.coding in SOURCES_SET:
                entry.accepted = ("pending", case.coding, None)
            out.append(entry)
        return out

    def make(self, qirva):
        rng = self.rng
        mixed = []
        for _ in range(self.args.count):
            if rng.random() < 0.2:
                mixed.append(self.make_line_by_line())
            else:
                mixed.append(self.make_parts())
        clean = []
        codings = list(archive_bench.CLEAN_WEIGHTS)
        weights = [archive_bench.CLEAN_WEIGHTS[c] for c in codings]
        shapes = list(INSERT_WEIGHTS)
        shape_weights = [INSERT_WEIGHTS[s] for s in shapes]
        carried = {}
        for _ in range(self.args.clean_count):
            coding = rng.choices(codings, weights)[0]
            shape = "plain"
            if rng.random() < 0.6:
                shape = rng.choices(shapes, shape_weights)[0]
                if (coding, shape) not in carried:
                    carried[coding, shape] = self.carried(coding, shape)
                if not carried[coding, shape]:
                    shape = "plain"
            crlf = coding in "35789A" and rng.random() < 0.2
            clean.append(self.make_clean(coding, shape, crlf))
        encode_clean(qirva, clean, self.args.jobs)
        return mixed, clean + self.make_shapes(qirva)


def encode_clean(qirva, entries, jobs):
    """The bytes of each clean file: its text through qirva (translation
    1X), which the generator's tables check character by character."""
    def one(entry):
        _, coding, text = entry.accepted
        return qirva.run("1" + coding, text.encode("utf-8"))[0]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for entry, data in zip(entries, pool.map(one, entries)):
            entry.data = data


def check_parts(qirva, entries, jobs):
    """Every part's bytes read back through qirva as its text."""
    def one(entry):
        lines = entry.data.split(b"\n")
        truth = entry.accepted[0].split(b"\n")
        for key, first, last in entry.parts:
            data = b"".join(x + b"\n" for x in lines[first - 1:last])
            want = b"".join(x + b"\n" for x in truth[first - 1:last])
            for step in key.read:
                data, lost = qirva.run(step, data)
                if lost:
                    return "%s: qirva %s reports a loss on lines %d-%d" % (
                        entry.rel, step, first, last)
            if data != want:
                return "%s: lines %d-%d (%s) do not read back as their " \
                       "text" % (entry.rel, first, last, key.name)
        for first, last in entry.gaps:
            for x in lines[first - 1:last]:
                if not x.isascii():
                    return "%s: line between parts not ASCII" % entry.rel
        return None
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        problems = [p for p in pool.map(one, entries) if p]
    if problems:
        raise detect_bench.Failure("the generator made parts that do not "
                                   "read back: " + "; ".join(problems[:5]))
    return sum(len(e.parts) for e in entries)


def run_json(args, root, rels):
    """qirva-detect --json on every file, in batches, --jobs at a time."""
    def one(chunk):
        r = subprocess.run([args.detect, "--json", "--"] + chunk,
                           capture_output=True, cwd=root)
        return r.stdout.decode("utf-8", "surrogateescape").splitlines()
    t0 = time.perf_counter()
    answers = {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for lines in pool.map(one, list(archive_bench.batches(rels, 100))):
            for line in lines:
                try:
                    record = json.loads(line)
                except ValueError:
                    continue
                answers[record.get("file")] = record
    return answers, time.perf_counter() - t0


class Reading:
    """What --json said of a mixed file, judged."""
    __slots__ = ("mixed", "count_right", "parts_right", "unclear",
                 "misplaced", "uncovered", "wrong")

    def __init__(self):
        self.mixed = False        # kind "mixed"
        self.count_right = False  # the fewest parts that read it right
        self.parts_right = False  # every part reads its lines right
        self.unclear = False      # some part has unclear codings
        self.misplaced = False    # offset or length not those of its lines
        self.uncovered = False    # parts not one after the other over all
        self.wrong = None         # the first part read wrong, for examples


def judge_json(qirva, entries, answers, jobs):
    def one(entry):
        r = Reading()
        record = answers.get(entry.rel) or {}
        parts = record.get("parts")
        if record.get("kind") != "mixed" or not isinstance(parts, list):
            return r
        r.mixed = True
        r.count_right = len(parts) == entry.expected_parts
        lines = entry.data.split(b"\n")[:-1]
        truth = entry.accepted[0].split(b"\n")[:-1]
        starts = [0]
        for x in lines:
            starts.append(starts[-1] + len(x) + 1)
        r.parts_right = True
        expect_first = 1
        for p in parts:
            try:
                first, last = (int(n) for n in p["lines"])
                steps = list(p.get("repair") or [])
                coding = p.get("coding")
            except (KeyError, TypeError, ValueError):
                r.parts_right = False
                r.uncovered = True
                continue
            r.unclear = r.unclear or bool(p.get("unclear"))
            if first != expect_first or last < first or last > len(lines):
                r.uncovered = True
            expect_first = last + 1
            if not 1 <= first <= last <= len(lines):
                r.parts_right = False
                continue
            if (p.get("offset") != starts[first - 1]
                    or p.get("length") != starts[last] - starts[first - 1]):
                r.misplaced = True
            if not steps and coding and coding != "1":
                steps = [coding + "1"]
            data = b"".join(x + b"\n" for x in lines[first - 1:last])
            want = b"".join(x + b"\n" for x in truth[first - 1:last])
            lost = False
            for step in steps:
                data, lost = qirva.run(step, data)
                if lost:
                    break
            if lost or data != want:
                r.parts_right = False
                r.wrong = r.wrong or "lines %d-%d as %s%s" % (
                    first, last, coding,
                    " repair " + " ".join(steps) if p.get("repair") else "")
        if expect_first != len(lines) + 1:
            r.uncovered = True
        return r
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        return dict(zip((e.rel for e in entries), pool.map(one, entries)))


def keep(args, entries, tree):
    out = args.keep
    if os.path.isdir(out) and os.listdir(out):
        if not os.path.exists(os.path.join(out, ".mixed-bench")):
            print("mixed_bench: %s is not empty and not made by this "
                  "script; not kept" % out, file=sys.stderr)
            return
        shutil.rmtree(out)
    os.makedirs(out, exist_ok=True)
    open(os.path.join(out, ".mixed-bench"), "w").close()
    shutil.copytree(tree, os.path.join(out, "files"), symlinks=True)
    manifest = {}
    for e in entries:
        record = {"kind": "mixed" if e.group != "clean" else "clean",
                  "group": e.group, "truth": e.truth}
        if e.accepted is not None:
            path = os.path.join("expected", e.rel)
            os.makedirs(os.path.dirname(os.path.join(out, path)),
                        exist_ok=True)
            with open(os.path.join(out, path), "wb") as f:
                f.write(e.accepted[0])
            record["expected"] = path
        else:
            record["expected"] = None
        if e.group == "clean":
            record["coding"] = e.coding
            record["class"] = e.shape
        else:
            lines = e.data.split(b"\n")
            starts = [0]
            for x in lines[:-1]:
                starts.append(starts[-1] + len(x) + 1)
            record["parts"] = [
                {"lines": [first, last], "offset": starts[first - 1],
                 "length": starts[last] - starts[first - 1],
                 "coding": key.coding,
                 "label": LABELS.get(key.coding, ""),
                 "repair": key.repair, "garbling": key.way,
                 "made as": key.name}
                for key, first, last in e.parts]
            record["ascii_lines"] = [list(g) for g in e.gaps]
            record["expected_parts"] = e.expected_parts
        manifest[e.rel] = record
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=1, sort_keys=True)
        f.write("\n")
    print("kept: %s (files/, expected/, manifest.json)" % out)


LABELS = {}


def reason_of(rest):
    """qirva-detect's line with its line numbers and counts as N."""
    rest = re.sub(r"\d+\.\d+", "N", rest)
    rest = re.sub(r"\b\d+(?= (?:bytes?|lines?|characters?|bits|parts)\b)",
                  "N", rest)
    return re.sub(r"\b(lines?|bytes?|at|offset) \d+(?:-\d+)?",
                  lambda m: m.group(1) + " N", rest)


def mixed_rows(entries):
    rows = collections.OrderedDict()

    def add(name, e):
        rows.setdefault(name, []).append(e)
    for e in entries:
        add("all mixed files", e)
    for e in entries:
        add(e.kind, e)
    for e in entries:
        if e.group == "parts":
            add("with a garbled part" if e.garbled
                else "without a garbled part", e)
    for e in entries:
        if e.group == "parts":
            add("ASCII lines between parts" if e.ascii
                else "no ASCII lines between parts", e)
    names = {}
    for e in entries:
        for key, _, _ in e.parts:
            row = ("a part garbled: " + key.way if key.way else
                   "a part in %s %s" % (key.coding, LABELS.get(key.coding,
                                                              "")))
            names.setdefault(row, set()).add(e.rel)
    by_rel = {e.rel: e for e in entries}
    for row in sorted(names, key=lambda r: (r.startswith("a part garbled"),
                                            r)):
        rows[row] = [by_rel[rel] for rel in sorted(names[row])]
    return rows


def report_mixed(args, mixed, s, x_run, readings):
    converted = s.count("right", mixed)
    garbled = s.count("garbled", mixed) + s.count("missing", mixed)
    left = s.count("left", mixed)
    print("mixed files, qirva-detect -x 1 -r: converted byte for byte "
          "%d/%d (%s; target at least 98%%), garbled %d (target 0), "
          "left %d" % (converted, len(mixed), percent(converted, len(mixed)),
                       garbled, left))
    print()
    print("%-44s %5s %10s %7s %5s %7s %7s %7s" % (
        "by kind of mixing", "files", "converted", "garbled", "left",
        "mixed", "parts", "right"))
    for name, members in mixed_rows(mixed).items():
        n = len(members)
        conv = s.count("right", members)
        print("%-44s %5d %10s %7d %5d %7d %7d %7d" % (
            name[:44], n, percent(conv, n),
            s.count("garbled", members) + s.count("missing", members),
            s.count("left", members),
            sum(readings[e.rel].mixed for e in members),
            sum(readings[e.rel].count_right for e in members),
            sum(readings[e.rel].parts_right for e in members)))
    print("converted: byte for byte the truth; garbled: changed into "
          "anything else; from --json,")
    print("mixed: found mixed; parts: with the fewest parts that read it "
          "right; right: every")
    print("part's coding and repair read its lines as their text.")
    print()
    groups = collections.OrderedDict()
    for e in mixed:
        what = s.outcome[e.rel]
        if what == "right":
            continue
        action, rest = x_run.lines.get(e.rel, ("none", "no line"))
        groups.setdefault((e.group, what), collections.Counter())[
            reason_of(rest)] += 1
    if groups:
        print("qirva-detect's lines on the mixed files it did not convert "
              "right")
        for (group, what), reasons in groups.items():
            print("  %s, %s %d:" % (group, what, sum(reasons.values())))
            for reason, n in reasons.most_common(args.show):
                print("      %4d  %s" % (n, reason))
        print()
    bad = [e for e in mixed if s.outcome[e.rel] in ("garbled", "missing")]
    if bad:
        print("garbled, the first %d:" % min(args.show, len(bad)))
        for e in bad[:args.show]:
            line = x_run.lines.get(e.rel)
            print("  %s [%s: %s]%s" % (e.rel, e.kind, e.detail,
                                       ": " + line[1] if line else ""))
        print()
    found = [readings[e.rel] for e in mixed]
    print("--json on the mixed files: found mixed %d/%d, with the fewest "
          "parts %d, every part right %d; with an unclear part %d, a part's "
          "offset or length not its lines' %d, parts not covering the file "
          "in order %d" % (
              sum(r.mixed for r in found), len(mixed),
              sum(r.count_right for r in found),
              sum(r.parts_right for r in found),
              sum(r.unclear for r in found),
              sum(r.misplaced for r in found),
              sum(r.uncovered for r in found)))
    wrong = [(e, readings[e.rel]) for e in mixed
             if readings[e.rel].mixed and not readings[e.rel].parts_right]
    for e, r in wrong[:args.show]:
        print("  %s [%s: %s]: %s" % (e.rel, e.kind, e.detail,
                                     r.wrong or "parts out of the file"))


def report_clean(args, clean, s, answers, x_run):
    split = {e.rel for e in clean
             if (answers.get(e.rel) or {}).get("kind") == "mixed"}
    wrong = [e for e in clean if s.outcome[e.rel] in ("garbled", "missing")]
    convertible = [e for e in clean if e.convertible]
    print("clean files: found mixed (split into parts) %d/%d (target 0); "
          "changed wrongly by -x %d (target 0); converted right %d/%d, "
          "left %d, kept as they must stay %d/%d" % (
              len(split), len(clean), len(wrong),
              s.count("right", convertible), len(convertible),
              s.count("left", clean), s.count("kept", clean),
              sum(1 for e in clean if e.must_stay)))
    unanswered = [e for e in clean if e.rel not in answers]
    if unanswered:
        print("  no --json line for %d clean files (first: %s)"
              % (len(unanswered), unanswered[0].rel))
    print()

    def table(title, key, order):
        rows = collections.OrderedDict()
        for e in sorted(clean, key=lambda e: order(key(e))):
            rows.setdefault(key(e), []).append(e)
        print("%-50s %5s %9s %6s %7s %12s" % (title, "files", "MB", "split",
                                              "changed", "converted"))
        for name, members in rows.items():
            conv = [e for e in members if e.convertible]
            print("%-50s %5d %9.2f %6d %7d %12s" % (
                name[:50], len(members),
                sum(len(e.data) for e in members) / 1e6,
                sum(e.rel in split for e in members),
                sum(e in wrong for e in members),
                "%d/%d" % (s.count("right", conv), len(conv))))
    table("clean files by coding", lambda e: "%s %s" % (
        e.coding, LABELS.get(e.coding, "")) if e.coding in SOURCES_SET
        else e.coding,
        lambda k: (k[0] not in SOURCES_SET, detect_bench.SOURCES.find(k[0]),
                   k))
    print()
    table("clean files by class", lambda e: e.shape,
          lambda k: (k.startswith("shape:"), k != "plain", k))
    print("split: found mixed by --json; changed: by -x into anything but "
          "the truth; converted:")
    print("right / those with a conversion to make.")
    shown = [e for e in clean if e.rel in split][:args.show]
    for e in shown:
        parts = answers[e.rel].get("parts") or []
        print("  split: %s [%s, %s]: %s" % (
            e.rel, e.coding, e.shape, ", ".join(
                "%s lines %s" % (p.get("coding"), p.get("lines"))
                for p in parts if isinstance(p, dict))))
    for e in wrong[:args.show]:
        line = x_run.lines.get(e.rel)
        print("  changed: %s [%s, %s]%s" % (e.rel, e.coding, e.shape,
                                            ": " + line[1] if line else ""))


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("qirva")
    parser.add_argument("detect", metavar="qirva-detect")
    parser.add_argument("--count", type=int, default=1000,
                        help="mixed files")
    parser.add_argument("--clean-count", type=int, default=None,
                        help="clean files besides the file shapes (as many "
                        "as --count)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--text", choices=("evaluation", "training"),
                        default="evaluation",
                        help="the Russian text: the held-out one, or the one "
                        "the statistics are made from, on which the costs "
                        "of a change of coding are tuned")
    parser.add_argument("--runs", type=int, default=3,
                        help="timed rounds of -x")
    parser.add_argument("--keep", metavar="DIR",
                        help="write the files and their truth there")
    parser.add_argument("--show", type=int, default=10,
                        help="how many examples and reasons to list")
    parser.add_argument("--jobs", type=int, default=8,
                        help="qirva runs at a time while checking")
    parser.add_argument("--data", default=os.path.join(REPO, "build",
                                                       "mixed-bench"),
                        help="where the files and their copies go (emptied "
                        "first, if this script made it)")
    args = parser.parse_args()
    if args.clean_count is None:
        args.clean_count = args.count
    args.qirva = os.path.abspath(args.qirva)
    args.detect = os.path.abspath(args.detect)
    if args.keep:
        args.keep = os.path.abspath(args.keep)

    try:
        paragraphs = (detect_corpus.training_text() if args.text == "training"
                      else detect_corpus.evaluation_text())
    except detect_corpus.CorpusError as e:
        print("mixed_bench: %s" % e, file=sys.stderr)
        return 1
    text = "\n".join(paragraphs)
    marker = os.path.join(args.data, ".mixed-bench")
    if os.path.isdir(args.data) and os.listdir(args.data):
        if not os.path.exists(marker):
            print("mixed_bench: %s is not empty and not made by this "
                  "script; give another --data" % args.data, file=sys.stderr)
            return 1
        shutil.rmtree(args.data)
    work = os.path.join(args.data, "work")
    os.makedirs(work)
    open(marker, "w").close()
    qirva = archive_bench.Qirva(args.qirva, work)

    version = subprocess.run([args.detect, "--version"], capture_output=True,
                             text=True).stdout.strip().split("\n")[0]
    print("qirva-detect: %s (%s)" % (args.detect, version or "no version"))
    print("%s text: %d paragraphs, %d characters, from %s"
          % (args.text, len(paragraphs), len(text),
             " ".join(detect_corpus.TRAINING_PACKAGES if args.text == "training"
                      else detect_corpus.EVALUATION_PACKAGES)))

    try:
        t0 = time.perf_counter()
        gen_args = argparse.Namespace(seed=args.seed, max_size=20000,
                                      min_size=200)
        generator = archive_bench.Generator(gen_args, qirva, text)
        generator.rng = random.Random(detect_bench.stable_seed(args.seed,
                                                               "mixed"))
        LABELS.update(generator.labels)
        mixer = Mixer(args, generator, paragraphs, shape_chars())
        mixed, clean = mixer.make(qirva)
        checked = check_parts(qirva, mixed, args.jobs)
        archive_bench.settle_truths(qirva, generator.tables, clean,
                                    args.jobs)
        entries = mixed + clean
        tree = os.path.join(args.data, "tree")
        archive_bench.write_archive(entries, tree)
        seconds = time.perf_counter() - t0
    except detect_bench.Failure as e:
        print("mixed_bench: %s" % e, file=sys.stderr)
        return 1
    total = sum(len(e.data) for e in entries)
    shapes = sum(1 for e in clean if e.shape.startswith("shape:"))
    print("seed %d: %d mixed files (%d line by line), %.1f MB; %d clean "
          "files and %d file shapes, %.1f MB; made in %.1f s"
          % (args.seed, len(mixed),
             sum(1 for e in mixed if e.group == "line by line"),
             sum(len(e.data) for e in mixed) / 1e6, len(clean) - shapes,
             shapes, sum(len(e.data) for e in clean) / 1e6, seconds))
    print("generator checked: the %d parts of the mixed files read back "
          "through qirva as their text" % checked)
    print()

    rels = sorted(e.rel for e in entries)
    answers, json_seconds = run_json(args, tree, rels)
    missing = [e.rel for e in mixed if e.rel not in answers]
    if missing:
        print("no --json line for %d mixed files (first: %s)"
              % (len(missing), missing[0]))
    readings = judge_json(qirva, mixed, answers, args.jobs)

    runs_dir = os.path.join(args.data, "runs")
    times = []
    first = None
    s = None
    for round_ in range(max(1, args.runs)):
        root = os.path.join(runs_dir, "%d" % round_, "tree")
        archive_bench.copy_tree(tree, root)
        run = archive_bench.run_detect_x(args, root)
        times.append(run.seconds)
        if first is None:
            first = run
            s = archive_bench.score(entries, root)
        shutil.rmtree(os.path.dirname(root))

    report_mixed(args, mixed, s, first, readings)
    print()
    report_clean(args, clean, s, answers, first)
    print()
    if s.extra:
        print("-x left %d files that were not in the tree: %s"
              % (len(s.extra), ", ".join(s.extra[:3])))
    summary = first.stderr.decode("utf-8", "replace").strip().splitlines()
    median = statistics.median(times)
    print("qirva-detect -x 1 -r: exit status %d; %s" % (
        first.status, summary[-1] if summary else "nothing on standard "
        "error"))
    print("time: -x 1 -r %.2f s (median of %d), %.0f MB/s over %.1f MB in "
          "%d files; --json %.2f s" % (
              median, len(times), total / 1e6 / median if median else 0,
              total / 1e6, len(entries), json_seconds))
    if args.keep:
        keep(args, entries, tree)
    shutil.rmtree(args.data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
