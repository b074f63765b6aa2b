#!/usr/bin/env python3
"""Measures how safely tools convert a whole archive of files to UTF-8.

    bench/archive_bench.py path/to/qirva path/to/qirva-detect [options]

Builds nothing: give it a qirva and a qirva-detect binary (the `bench`
preset's build/bench/ has both). It makes an archive of a few thousand
files of the kinds old archives hold, converts fresh copies of it in place
with each tool, and compares every file with what it should have become.

The archive (--count files, drawn with --seed). The Russian text is
evaluation_text() of tools/detect_corpus.py, which comes from other packages
than the text qirva-detect's statistics are made from. Every coded form is
made with the qirva binary itself, character by character through the tables
of bench/detect_bench.py, as that benchmark makes its snippets:

- clean text of 200 bytes to 50 KB (log-uniform) in every source coding of
  qirva, the common ones (UTF-8, KOI8-R, CP866, CP1251) most;
- DOS files: CP866 with CR LF line ends and a final ^Z;
- text garbled by wrong conversions: UTF-8 read as a single-byte coding and
  saved as UTF-8, a single-byte coding S read as another R and saved as
  UTF-8 or back in S, UTF-8 read as CP1251 twice; each garbling undone
  exactly by its repair; and some text saved as UTF-8 whose garbling lost
  bytes (a byte the wrong coding does not define, written as "?");
- files mixing two codings line by line, which should become each line's
  text in UTF-8;
- English ASCII: prose, C code, mail headers with encoded words;
- binary data: random bytes, PNG, ZIP and ELF headers before random bytes;
- empty files; text behind a byte-order mark (UTF-8, UCS-2LE, UTF-16BE);

in nested directories, some of their names with spaces or in Cyrillic.

The truth of each file is the UTF-8 it should become or that it must stay as
it is, byte for byte and with its modification time. A file in coding X is
convertible when qirva's X1 reports nothing lost on it and encodes its
result back to the same bytes; it should become that result. In the
seven-bit codings (Koi-7 and the two transliterations) the file's reading is
the text only when it gives back the original text exactly (characters the
coding lacks as the "?" qirva wrote for them): a Latin word in Koi-7 reads
back as Cyrillic, and then no tool can tell what the text was, so such a
file must stay as it is. The generator draws most seven-bit pieces from
stretches of the text without Latin letters (and other characters the
coding reads back as others) so that both sorts occur. Text
garbled without loss should become the original text in UTF-8. Text that
lost bytes may stay as it is or become what its repair makes of it (the
original text with "?" for what was lost) when every translation of the
repair reports nothing and the result is UTF-8; otherwise it must stay, as
ASCII, binary data and empty files must.
A UCS-2 or UTF-16 file behind a byte-order mark may become UTF-8 with or
without the mark, and a DOS file with or without its final ^Z.

The tools, each on a fresh copy (made untimed, then synced), in one run:

- qirva-detect -x 1 -r DIR, its defaults;
- enca -L ru -x UTF-8 FILE... (when installed);
- uchardet FILE and iconv -f ITS_ANSWER -t UTF-8 per file, the result
  moved over the file when iconv succeeds, ASCII, UTF-8 and "unknown" left
  (the common shell loop, run from Python and timed whole);
- a reference loop: qirva-detect --json on all the files, then per file
  qirva X1 (or the repair's translations, piped from one qirva to the next)
  into a new file moved over the old one, where the answer is a coding
  other than UTF-8 with nothing unclear and qirva reports nothing lost.

Each is timed by the wall clock, the median of --runs rounds (each round
runs every tool once on its own copy; the syncs a tool does count in its
time), and scored on the first round's result. The reference loop runs in
the first --reference-runs rounds only (1), since a round of it takes as
long as one of uchardet and iconv, and the run should stay within about
three minutes. Then qirva-detect -x runs
once with -o (the source tree must not change; the output tree is scored)
and once with -n (nothing may change).

Install the other tools with `apt-get install enca uchardet`.
"""

import argparse
import base64
import bisect
import collections
import concurrent.futures
import itertools
import json
import math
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
sys.path.insert(0, HERE)
import detect_bench  # noqa: E402
import detect_corpus  # noqa: E402

SOURCES = detect_bench.SOURCES
TWO_BYTE = detect_bench.TWO_BYTE
SEVEN_BIT = "CDE"

# How often each coding's clean text occurs, out of the clean files.
CLEAN_WEIGHTS = {
    "1": 14, "2": 10, "3": 10, "5": 14, "0": 2, "4": 2, "6": 2, "7": 1,
    "8": 1, "9": 1, "A": 1, "B": 1, "C": 2, "D": 2, "E": 2, "G": 2,
}

# The kinds of files, by share of the archive.
KIND_WEIGHTS = [
    ("clean", 56), ("dos", 5), ("garbled", 14), ("lossy", 1.5),
    ("mixed", 4), ("ascii", 8), ("binary", 6), ("empty", 1.5), ("bom", 2),
]

# Wrong conversions: (weight, coding of the original text, garbling
# translations, the way of it). The pairs real archives hold most weigh most.
COMMON_SINGLE = "2356"


def garblings():
    out = [(4, "1", ["51"], "UTF-8 read as S, saved as UTF-8"),
           (3, "1", ["21"], "UTF-8 read as S, saved as UTF-8"),
           (3, "1", ["31"], "UTF-8 read as S, saved as UTF-8"),
           (2, "1", ["51", "51"], "UTF-8 read as CP1251 twice")]
    for s in "46789AB":
        out.append((0.3, "1", [s + "1"], "UTF-8 read as S, saved as UTF-8"))
    for s in COMMON_SINGLE:
        for r in COMMON_SINGLE:
            if r != s:
                out.append((1, s, [r + "1"], "S read as R, saved as UTF-8"))
                out.append((1, s, [r + s], "S read as R, saved as S"))
    return out


# Codings mixed line by line in one file.
MIXED_PAIRS = ["15", "12", "13", "52", "53", "32", "56"]

LINE_RE = re.compile(r"^(\S.*?): (.*)$")
ESCAPE_RE = re.compile(rb"\\([0-7]{3}|\\)")

ENGLISH = (
    "the of and to in is that for it as was with be by on not he this are or "
    "his from at which but have an they you were her she there been one all "
    "we their has would when if so no will more can out up about who some "
    "time only other new could into them then than these two may first any "
    "like now my such make over our even most after also made many before "
    "must through back years where much your way well down should because "
    "each just those people how too little state good very world still own "
    "see men work long get here between both life being under never day "
    "same another know while last might us great old year off come since "
    "against go came right used take three archive files letters report "
    "backup disk floppy copy directory printer network mail server user"
).split()


class Item:
    """A file of the archive and its truth."""
    __slots__ = ("rel", "kind", "detail", "data", "accepted", "may_stay",
                 "mtime")

    def __init__(self, rel, kind, detail, data, accepted=None):
        self.rel = rel
        self.kind = kind          # the row of the tables
        self.detail = detail      # which coding or garbling, for examples
        self.data = data          # its bytes in the archive
        self.accepted = accepted  # the UTF-8 it may become, or None: keep
        self.may_stay = False     # right both as it is and as accepted
        self.mtime = None

    @property
    def convertible(self):
        return self.accepted is not None and not self.may_stay

    @property
    def must_stay(self):
        return self.accepted is None

    @property
    def truth(self):
        return ("keep" if self.must_stay else "either" if self.may_stay
                else "convert")


class Qirva:
    def __init__(self, path, workdir):
        self.path = path
        self.workdir = workdir

    def run(self, translation, data):
        """stdout, and whether qirva reported anything (a loss)."""
        r = subprocess.run([self.path, translation], input=data,
                           capture_output=True, cwd=self.workdir)
        return r.stdout, r.returncode != 0 or bool(r.stderr)


def log_size(rng, low, high):
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))


def end_at_line(text, start, end):
    """The piece text[start:end], ended at its last line end when that keeps
    most of it, and with a line end anyway."""
    piece = text[start:end]
    last = piece.rfind("\n")
    if last >= len(piece) // 2:
        return piece[:last + 1]
    return piece.rstrip(" ") + "\n"


class Generator:
    def __init__(self, args, qirva, text):
        self.args = args
        self.qirva = qirva
        self.text = text
        self.rng = random.Random(detect_bench.stable_seed(args.seed,
                                                          "archive"))
        self.tables = detect_bench.Tables(detect_bench.Qirva(qirva.path,
                                                             qirva.workdir),
                                          text)
        tail = 2 * args.max_size
        self.starts = detect_bench.russian_starts(text, [600], tail)[600]
        self.labels = detect_bench.Qirva(qirva.path, qirva.workdir).labels()
        self.dirs = self.make_dirs()
        self.stretches = {}
        self.number = 0
        self.checked = set()
        self.garblings = {}
        self.translations = {}
        dos = dict(self.table("3"))
        dos["\n"] = b"\r\n"
        self.dos_table = dos

    def verified(self, steps, width=1):
        """The table of the translations, checked once against qirva on the
        whole text."""
        key = tuple(steps)
        table = self.tables.get(steps, width)
        if key not in self.checked:
            whole = self.tables.qirva.chain(steps, self.text.encode("utf-8"))
            if whole != self.encode(self.text, table):
                raise detect_bench.Failure(
                    "translations %s do not work character by character on "
                    "the text" % " ".join(steps))
            self.checked.add(key)
        return table

    def table(self, coding):
        return self.verified(["1" + coding], 2 if coding in TWO_BYTE else 1)

    def make_dirs(self):
        rng = self.rng
        top = ["docs", "Документы", "mail archive", "src", "old stuff",
               "Архив 2003", "backup", "Рабочий стол", "texts"]
        sub = ["2001", "2002", "letters", "Письма", "drafts", "Черновики",
               "misc", "проект X", "notes", "lib", "data", "old", "Разное"]
        dirs = {""}
        while len(dirs) < 40:
            parts = [rng.choice(top)] + [rng.choice(sub) for _ in range(
                rng.choice([0, 1, 1, 2, 3]))]
            dirs.add("/".join(parts))
        return sorted(dirs)

    def name(self, kind):
        rng = self.rng
        self.number += 1
        stems = ["readme", "письмо", "отчёт", "notes", "file", "chapter",
                 "глава", "draft", "Договор", "list", "log", "summary",
                 "Приказ", "my letter", "текст"]
        exts = {"code": [".c", ".h", ".py"], "mail": [".eml", ""],
                "binary": [".bin", ".png", ".zip", "", ".o"]}.get(
                    kind, [".txt", ".TXT", "", ".doc", ".htm", ".asc",
                          ".txt"])
        name = "%s%s%04d%s" % (rng.choice(stems), rng.choice([" ", "-", "_",
                                                             ""]),
                               self.number, rng.choice(exts))
        folder = rng.choice(self.dirs)
        return folder + "/" + name if folder else name

    def exact_stretches(self, coding):
        """The stretches of the text, with their lengths, without a character
        that the seven-bit coding reads back as another one (a Latin
        letter, or KOI-7's "#" for YO)."""
        if coding not in self.stretches:
            table = self.tables.get(["1" + coding, coding + "1"])
            bad = [c for c, v in table.items()
                   if c != "\n" and v.decode("utf-8") not in (c, "?")]
            spans = [m.span() for m in re.finditer(
                "[^%s]{400,}" % "".join(re.escape(c) for c in bad),
                self.text)]
            self.stretches[coding] = (spans, [b - a for a, b in spans])
        return self.stretches[coding]

    def piece(self, size, table, exact_in=None):
        """Text from a Russian start whose bytes through table are about
        size; from a stretch that the seven-bit coding exact_in reads back
        exactly, when given."""
        rng = self.rng
        if exact_in:
            spans, weights = self.exact_stretches(exact_in)
            a, b = rng.choices(spans, weights)[0]
            start = a
            while start < b and not self.text[start - 1:start].isspace():
                start += 1
            end = self.cut(start, table, size, b)
        else:
            start = rng.choice(self.starts)
            end = self.cut(start, table, size)
        return end_at_line(self.text, start, end)

    def maps(self, table):
        """For str.translate: each character to its bytes through the table
        (a byte a Latin-1 character), and to the number of its bytes; and
        that number when it is the same for every character."""
        key = id(table)
        if key not in self.translations:
            widths = {len(v) for v in table.values()}
            self.translations[key] = (
                table, {ord(c): v.decode("latin-1") for c, v in table.items()},
                {ord(c): chr(len(v)) for c, v in table.items()},
                widths.pop() if len(widths) == 1 else None)
        return self.translations[key][1:]

    def encode(self, piece, table):
        return piece.translate(self.maps(table)[0]).encode("latin-1")

    def cut(self, start, table, length, bound=None):
        """The end of the characters from start whose bytes through the
        table fit in length (a character has one byte at least)."""
        _, widths, width = self.maps(table)
        stop = min(len(self.text) if bound is None else bound,
                   start + length)
        if width:
            return min(stop, start + length // width)
        sizes = itertools.accumulate(
            self.text[start:stop].translate(widths).encode("latin-1"))
        return start + bisect.bisect_right(list(sizes), length)

    def make(self):
        items = []
        kinds = [k for k, _ in KIND_WEIGHTS]
        weights = [w for _, w in KIND_WEIGHTS]
        clean = [c for c in CLEAN_WEIGHTS]
        clean_weights = [CLEAN_WEIGHTS[c] for c in clean]
        all_garblings = garblings()
        for _ in range(self.args.count):
            kind = self.rng.choices(kinds, weights)[0]
            if kind == "clean":
                coding = self.rng.choices(clean, clean_weights)[0]
                items.append(self.make_clean(coding))
            elif kind == "dos":
                items.append(self.make_dos())
            elif kind in ("garbled", "lossy"):
                items.append(self.make_garbled(all_garblings,
                                               kind == "lossy"))
            elif kind == "mixed":
                items.append(self.make_mixed())
            elif kind == "ascii":
                items.append(self.make_ascii())
            elif kind == "binary":
                items.append(self.make_binary())
            elif kind == "empty":
                items.append(Item(self.name("empty"), "empty", "empty", b"",
                                  None))
            else:
                items.append(self.make_bom())
        return items

    def size(self):
        return log_size(self.rng, self.args.min_size, self.args.max_size)

    def make_clean(self, coding):
        table = self.table(coding)
        exact = coding in SEVEN_BIT and self.rng.random() < 0.6
        piece = self.piece(self.size(), table, coding if exact else None)
        data = self.encode(piece, table)
        item = Item(self.name("text"), "clean %s %s" % (coding,
                                                        self.labels[coding]),
                    coding, data)
        item.accepted = ("pending", coding, piece)
        return item

    def make_dos(self):
        table = self.dos_table
        piece = self.piece(self.size(), table)
        data = self.encode(piece, table) + b"\x1a"
        item = Item(self.name("text"), "DOS: 3 CP866, CR LF, final ^Z", "3",
                    data)
        item.accepted = ("pending", "3", None)
        return item

    def garbling(self, source, garble):
        """The tables of a garbling and the characters it loses or
        changes, as patterns."""
        key = (source, tuple(garble))
        if key not in self.garblings:
            head = [] if source == "1" else ["1" + source]
            garbled = self.verified(head + garble)
            original = self.tables.get(head)
            saved_in = garble[-1][1]
            if saved_in == "1":
                undo = ["1" + t[0] for t in reversed(garble)]
            else:
                undo = [t[1] + t[0] for t in reversed(garble)]
            undone = self.tables.get(head + garble + undo)
            expected = self.tables.get(head + [source + "1"] if head
                                       else ["11"])
            readback = self.tables.get(head + garble + [saved_in + "1"])
            chars = self.tables.chars

            def pattern(members):
                return re.compile("[%s]" % "".join(
                    re.escape(c) for c in members) if members else "(?!)")
            self.garblings[key] = (
                garbled, expected,
                pattern([c for c in chars if undone[c] != original[c]]),
                # Where the two codings agree the text is as it was.
                pattern([c for c in chars if readback[c] != expected[c]]))
        return self.garblings[key]

    def make_garbled(self, all_garblings, lossy_wanted):
        rng = self.rng
        if lossy_wanted:
            # Only text that stays UTF-8: what it lost is plain to see, and
            # no conversion may touch it.
            choices = [g for g in all_garblings if g[2][-1][1] == "1"]
        else:
            choices = all_garblings
        size = self.size()
        while True:
            _, source, garble, way = rng.choices(
                choices, [g[0] for g in choices])[0]
            garbled, expected, lossy, changed = self.garbling(source, garble)
            piece = None
            for _ in range(10):
                piece = self.piece(size, garbled)
                loss = lossy.search(piece)
                if not lossy_wanted and loss:
                    # The text up to its first lost character, at a line or
                    # word end.
                    head = piece[:loss.start()]
                    end = max(head.rfind("\n"), head.rfind(" "))
                    piece = head[:end].rstrip() + "\n"
                    if len(self.encode(piece, garbled)) < self.args.min_size:
                        piece = None
                        continue
                elif lossy_wanted and not loss:
                    piece = None
                    continue
                if changed.search(piece):
                    break
                piece = None
            if piece is not None:
                break
        variant = "%s as %s" % (source, " as ".join(t[0] for t in garble))
        if garble[-1][1] != "1":
            variant += ", saved as %s" % garble[-1][1]
        data = self.encode(piece, garbled)
        if lossy_wanted:
            item = Item(self.name("text"), "garbled with a loss", variant,
                        data)
            undo = ["1" + t[0] for t in reversed(garble)]
            item.accepted = ("repair", undo + ([source + "1"]
                                               if source != "1" else []))
            return item
        return Item(self.name("text"), "garbled: " + way, variant, data,
                    [self.encode(piece, expected)])

    def make_mixed(self):
        rng = self.rng
        pair = rng.choice(MIXED_PAIRS)
        tables = [self.table(c) for c in pair]
        # Lines of 40 to 120 characters from a Russian stretch.
        start = rng.choice(self.starts)
        lines = []
        pos = start
        for _ in range(rng.randint(8, 40)):
            n = rng.randint(40, 120)
            end = self.text.find(" ", pos + n)
            if end < 0:
                break
            line = self.text[pos:end].replace("\n", " ").strip()
            pos = end + 1
            if line:
                lines.append(line + "\n")
        # Each line becomes what its own coding reads it as.
        back = [self.verified(["1" + c, c + "1"]) for c in pair]
        out = []
        truth = []
        which = 0
        run = 0
        for line in lines:
            if run == 0:
                which = 1 - which
                run = rng.randint(1, 4)
            run -= 1
            out.append(self.encode(line, tables[which]))
            truth.append(self.encode(line, back[which]))
        return Item(self.name("text"), "mixed: two codings line by line",
                    "%s and %s" % tuple(pair), b"".join(out),
                    [b"".join(truth)])

    def english(self, size):
        rng = self.rng
        out = []
        total = 0
        while total < size:
            words = [rng.choice(ENGLISH) for _ in range(rng.randint(5, 16))]
            sentence = " ".join(words).capitalize() + rng.choice(
                [". ", ". ", "? ", ", and ", ".\n", ".\n\n"])
            out.append(sentence)
            total += len(sentence)
        return "".join(out).strip() + "\n"

    def code(self, size):
        rng = self.rng
        out = ["#include <stdio.h>\n#include <string.h>\n\n"]
        total = 0
        while total < size:
            name = "%s_%s" % (rng.choice(ENGLISH), rng.choice(ENGLISH))
            body = ("/* %s */\nstatic int %s(const char *s, int n)\n{\n"
                    "    int i, sum = 0;\n    for (i = 0; i < n; i++)\n"
                    "        sum += s[i] * %d;\n    if (sum > %d)\n"
                    "        printf(\"%%s: %%d\\n\", \"%s\", sum);\n"
                    "    return sum;\n}\n\n"
                    % (self.english(40).strip(), name, rng.randint(2, 99),
                       rng.randint(100, 9999), name))
            out.append(body)
            total += len(body)
        return "".join(out)

    def mail(self, size):
        rng = self.rng
        koi8 = self.table("2")
        subject = self.encode(self.piece(60, koi8).strip(), koi8)
        words = base64.b64encode(subject[:45]).decode()
        body = self.encode(self.piece(max(100, size - 400), koi8), koi8)
        text = ("From: %s <%s@example.org>\nTo: archive@example.org\n"
                "Subject: =?koi8-r?B?%s?=\nDate: Mon, %d Mar 1998 12:%02d:07 "
                "+0300\nMessage-ID: <%d.%d@example.org>\nMIME-Version: 1.0\n"
                "Content-Type: text/plain; charset=koi8-r\n"
                "Content-Transfer-Encoding: base64\n\n"
                % (rng.choice(ENGLISH).capitalize(), rng.choice(ENGLISH),
                   words, rng.randint(1, 28), rng.randint(0, 59),
                   rng.randint(10**6, 10**7), rng.randint(1, 999)))
        encoded = base64.b64encode(body).decode()
        return text + "".join(encoded[i:i + 76] + "\n"
                              for i in range(0, len(encoded), 76))

    def make_ascii(self):
        what = self.rng.choice(["prose", "prose", "code", "mail"])
        size = self.size()
        text = {"prose": self.english, "code": self.code,
                "mail": self.mail}[what](size)
        return Item(self.name({"prose": "text"}.get(what, what)),
                    "ASCII: English %s" % what, what, text.encode("ascii"),
                    None)

    def make_binary(self):
        rng = self.rng
        what = rng.choice(["random", "PNG", "ZIP", "ELF"])
        tail = rng.randbytes(self.size())
        head = {
            "random": b"",
            "PNG": b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x01\x00"
                   b"\x00\x00\x00\xc0\x08\x02\x00\x00\x00",
            "ZIP": b"PK\x03\x04\x14\x00\x00\x00\x08\x00" + rng.randbytes(16)
                   + b"\x09\x00\x00\x00readme.txt",
            "ELF": b"\x7fELF\x02\x01\x01" + bytes(9) + b"\x02\x00\x3e\x00"
                   + b"\x01\x00\x00\x00" + bytes(40),
        }[what]
        return Item(self.name("binary"), "binary: " + what, what, head + tail,
                    None)

    def make_bom(self):
        coding = self.rng.choice("10G")
        table = self.table(coding)
        piece = self.piece(self.size(), table)
        mark = {"1": b"\xef\xbb\xbf", "0": b"\xff\xfe", "G": b"\xfe\xff"}[
            coding]
        item = Item(self.name("text"), "byte-order mark: %s %s"
                    % (coding, self.labels[coding]), coding,
                    mark + self.encode(piece, table))
        item.accepted = ("pending", coding, None)
        return item


def lacking(tables, coding):
    """The characters the coding lacks: qirva writes "?" for them."""
    table = tables.get(["1" + coding, coding + "1"])
    return {c for c, v in table.items() if v == b"?" and c != "?"}


def settle_truths(qirva, tables, items, jobs):
    """Reads every coded file back with qirva and records what it should
    become, or that it must stay as it is."""
    missing = {c: lacking(tables, c) for c in SEVEN_BIT}

    def repair(item):
        """What the repair's translations make of text that lost bytes,
        when they report nothing and make UTF-8."""
        data = item.data
        for step in item.accepted[1]:
            data, lost = qirva.run(step, data)
            if lost:
                return None
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            return None
        return [data]

    def judge(item):
        if item.accepted[0] == "repair":
            return repair(item)
        _, coding, piece = item.accepted
        back, lost = qirva.run(coding + "1", item.data)
        if lost:
            return None
        again, lost = qirva.run("1" + coding, back)
        if lost or again != item.data:
            return None
        if coding in SEVEN_BIT:
            want = "".join("?" if c in missing[coding] else c for c in piece)
            if back != want.encode("utf-8"):
                return None
        accepted = [back]
        if coding in "0G" and back.startswith(b"\xef\xbb\xbf"):
            accepted.append(back[3:])
        if item.data.endswith(b"\x1a") and back.endswith(b"\x1a"):
            accepted.append(back[:-1])
        return accepted
    pending = [i for i in items if isinstance(i.accepted, tuple)]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for item, accepted in zip(pending, pool.map(judge, pending)):
            repair_ = item.accepted[0] == "repair"
            item.accepted = accepted
            if repair_:
                item.may_stay = accepted is not None
                item.kind += (": may stay or be repaired" if accepted
                              else ": must stay")
            elif accepted is None:
                item.kind += ", text not recoverable"


def write_archive(items, root):
    os.makedirs(root)
    # Old times, each file its own, so that a rewrite is seen.
    base = 1_000_000_000 * 10**9
    for n, item in enumerate(items):
        path = os.path.join(root, item.rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(item.data)
        item.mtime = base + n * 7_000_000_001
        os.utime(path, ns=(item.mtime, item.mtime))


def copy_tree(source, target):
    shutil.copytree(source, target, symlinks=True)
    os.sync()


def walk(root):
    out = set()
    for folder, _, names in os.walk(root):
        for name in names:
            out.add(os.path.relpath(os.path.join(folder, name), root))
    return out


class Score:
    def __init__(self):
        self.outcome = {}       # rel -> right, garbled, left, kept, missing
        self.mtime_changed = []
        self.changed = 0        # files whose bytes changed
        self.changed_timed = 0  # of them, those that kept their time
        self.extra = []

    def count(self, what, items=None):
        rels = self.outcome if items is None else [i.rel for i in items]
        return sum(1 for rel in rels if self.outcome[rel] == what)


def score(items, root):
    s = Score()
    for item in items:
        path = os.path.join(root, item.rel)
        try:
            with open(path, "rb") as f:
                data = f.read()
            mtime = os.stat(path).st_mtime_ns
        except OSError:
            s.outcome[item.rel] = "missing"
            continue
        if item.accepted is not None and data in item.accepted:
            what = "right"
        elif data == item.data:
            what = "left" if item.convertible else "kept"
        else:
            what = "garbled"
        s.outcome[item.rel] = what
        if data == item.data:
            if mtime != item.mtime:
                s.mtime_changed.append(item.rel)
        else:
            s.changed += 1
            s.changed_timed += mtime == item.mtime
    known = {i.rel for i in items}
    s.extra = sorted(walk(root) - known)
    return s


def tree_digest(root):
    out = []
    for rel in sorted(walk(root)):
        with open(os.path.join(root, rel), "rb") as f:
            out.append((rel, hash(f.read())))
    return hash(tuple(out))


def unescape(name):
    raw = os.fsencode(name)
    raw = ESCAPE_RE.sub(lambda m: b"\\" if m.group(1) == b"\\"
                        else bytes([int(m.group(1), 8)]), raw)
    return os.fsdecode(raw)


def parse_x_lines(out, prefix):
    """The lines of qirva-detect -x: rel -> (action, rest)."""
    lines = {}
    for line in out.decode("utf-8", errors="surrogateescape").splitlines():
        m = LINE_RE.match(line)
        if not m:
            continue
        name, rest = m.groups()
        name = os.path.normpath(unescape(name))
        if name.startswith(prefix + os.sep):
            name = name[len(prefix) + 1:]
        if rest.startswith("left:"):
            action = "left"
        elif rest.startswith("failed:"):
            action = "failed"
        elif "->" in rest:
            action = "converted"
        else:
            action = "other"
        lines[name] = (action, rest)
    return lines


class Run:
    """What one tool did to one copy."""

    def __init__(self, seconds, lines=None, stderr=b"", status=0):
        self.seconds = seconds
        self.lines = lines or {}
        self.stderr = stderr
        self.status = status


def batches(items, size=500):
    for i in range(0, len(items), size):
        yield items[i:i + size]


def run_detect_x(args, root):
    parent, base = os.path.split(root)
    t0 = time.perf_counter()
    r = subprocess.run([args.detect, "-x", "1", "-r", base],
                       capture_output=True, cwd=parent)
    seconds = time.perf_counter() - t0
    return Run(seconds, parse_x_lines(r.stdout, base), r.stderr, r.returncode)


def run_enca(args, root, rels):
    t0 = time.perf_counter()
    errors = []
    status = 0
    for chunk in batches(rels):
        r = subprocess.run(["enca", "-L", "ru", "-x", "UTF-8", "--"] + chunk,
                           capture_output=True, cwd=root)
        errors.append(r.stderr)
        status = max(status, r.returncode)
    return Run(time.perf_counter() - t0, stderr=b"".join(errors),
               status=status)


def run_uchardet_iconv(args, root, rels):
    t0 = time.perf_counter()
    lines = {}
    for rel in rels:
        path = os.path.join(root, rel)
        answer = subprocess.run(["uchardet", path], capture_output=True,
                                text=True).stdout.strip()
        lines[rel] = ("answer", answer)
        if answer in ("ASCII", "UTF-8", "unknown", ""):
            continue
        temporary = path + ".iconv-tmp"
        with open(temporary, "wb") as out:
            r = subprocess.run(["iconv", "-f", answer, "-t", "UTF-8", path],
                               stdout=out, stderr=subprocess.DEVNULL)
        if r.returncode == 0:
            os.replace(temporary, path)
        else:
            os.remove(temporary)
    return Run(time.perf_counter() - t0, lines)


def run_reference(args, root, rels):
    """qirva-detect --json on every file, then qirva on each file to
    convert."""
    t0 = time.perf_counter()
    answers = {}
    for chunk in batches(rels):
        r = subprocess.run([args.detect, "--json", "--"] + chunk,
                           capture_output=True, cwd=root)
        for line in r.stdout.decode("utf-8", "surrogateescape").splitlines():
            try:
                record = json.loads(line)
            except ValueError:
                continue
            answers[record.get("file")] = record
    lines = {}
    for rel in rels:
        record = answers.get(rel)
        if not record or record.get("kind") != "placed":
            lines[rel] = ("left", record.get("kind") if record else "none")
            continue
        repair = record.get("repair") or []
        coding = record.get("coding")
        if record.get("unclear"):
            lines[rel] = ("left", "unclear")
            continue
        steps = repair or ([coding + "1"] if coding != "1" else [])
        if not steps:
            lines[rel] = ("left", "already UTF-8")
            continue
        path = os.path.join(root, rel)
        temporary = path + ".qirva-tmp"
        if qirva_pipe(args.qirva, steps, path, temporary, root):
            os.replace(temporary, path)
            lines[rel] = ("converted", " ".join(steps))
        else:
            os.remove(temporary)
            lines[rel] = ("left", "qirva reported a loss")
    return Run(time.perf_counter() - t0, lines)


def qirva_pipe(qirva, steps, source, target, cwd):
    """qirva S1 < source | qirva S2 ... > target; True when no run reported
    anything."""
    processes = []
    with open(source, "rb") as first, open(target, "wb") as last:
        stdin = first
        for n, step in enumerate(steps):
            stdout = last if n == len(steps) - 1 else subprocess.PIPE
            p = subprocess.Popen([qirva, step], stdin=stdin, stdout=stdout,
                                 stderr=subprocess.PIPE, cwd=cwd)
            if stdin is not first:
                stdin.close()
            stdin = p.stdout
            processes.append(p)
        clean = True
        for p in processes:
            err = p.stderr.read()
            p.wait()
            clean = clean and not err and p.returncode == 0
    return clean


def detect_has_x(args, work):
    probe = os.path.join(work, "probe")
    os.makedirs(probe, exist_ok=True)
    open(os.path.join(probe, "empty"), "wb").close()
    r = subprocess.run([args.detect, "-x", "1", "-n", "empty"],
                       capture_output=True, cwd=probe)
    shutil.rmtree(probe)
    return b"empty:" in r.stdout


def percent(part, whole):
    return "%.1f%%" % (100.0 * part / whole) if whole else "-"


def print_composition(items):
    rows = collections.OrderedDict()
    for item in sorted(items, key=lambda i: kind_order(i.kind)):
        row = rows.setdefault(item.kind, [0, 0, item.truth])
        row[0] += 1
        row[1] += len(item.data)
    print("%-58s %6s %9s  %s" % ("kind", "files", "KiB", "truth"))
    for kind, (files, size, truth) in rows.items():
        print("%-58s %6d %9.0f  %s" % (kind[:58], files, size / 1024, truth))
    total = sum(len(i.data) for i in items)
    truths = collections.Counter(i.truth for i in items)
    print("%-58s %6d %9.0f" % ("all", len(items), total / 1024))
    print("truth: %d files to convert, %d to keep as they are, %d that may "
          "stay or be repaired" % (truths["convert"], truths["keep"],
                                   truths["either"]))


def kind_order(kind):
    for n, prefix in enumerate(["clean", "DOS", "byte-order", "garbled:",
                                "garbled with", "mixed", "ASCII",
                                "binary", "empty"]):
        if kind.startswith(prefix):
            if prefix == "clean":
                return (n, SOURCES.index(kind.split()[1]), kind)
            return (n, 0, kind)
    return (99, 0, kind)


def print_main_table(items, results, runs):
    convertible = [i for i in items if i.convertible]
    keep = [i for i in items if i.must_stay]
    either = [i for i in items if i.may_stay]
    print("| %-22s | %-20s | %7s | %5s | %-16s | %10s | %-10s |"
          % ("tool", "convertible right", "garbled", "left", "kept",
             "mtime lost", "time s"))
    print("|%s|" % "|".join("-" * n for n in (24, 22, 9, 7, 18, 12, 12)))
    for name, (score_, times) in results.items():
        right = score_.count("right", convertible)
        kept = score_.count("kept", keep)
        garbled = score_.count("garbled") + score_.count("missing")
        left = score_.count("left")
        print("| %-22s | %-20s | %7d | %5d | %-16s | %10d | %-10s |"
              % (name, "%d/%d %s" % (right, len(convertible),
                                     percent(right, len(convertible))),
                 garbled, left, "%d/%d" % (kept, len(keep)),
                 len(score_.mtime_changed),
                 "%.2f" % statistics.median(times)
                 + ("" if len(times) == runs else " (%d)" % len(times))))
    print("convertible right: byte for byte the UTF-8 the file should "
          "become; garbled: changed")
    print("into anything else (or removed); left: convertible but "
          "unchanged; kept: files that")
    print("must stay, unchanged; mtime lost: unchanged files whose "
          "modification time changed;")
    print("time s: the median of the rounds (their number in brackets "
          "where it is not %d)." % runs)
    print("changed files that kept their modification time: " + "; ".join(
        "%s %d/%d" % (name, s.changed_timed, s.changed)
        for name, (s, _) in results.items()))
    if either:
        print("the %d files that may stay or be repaired (garbled with a "
              "loss), repaired/kept/garbled: %s" % (len(either), "; ".join(
                  "%s %d/%d/%d" % (name, s.count("right", either),
                                   s.count("kept", either),
                                   s.count("garbled", either)
                                   + s.count("missing", either))
                  for name, (s, _) in results.items())))


def print_kinds(items, results):
    names = list(results)
    kinds = collections.OrderedDict()
    for item in sorted(items, key=lambda i: kind_order(i.kind)):
        kinds.setdefault(item.kind, []).append(item)
    print("right or kept / garbled / left, by kind of file")
    print("%-48s %5s" % ("kind", "files")
          + "".join(" %16s" % n[:16] for n in names))
    for kind, members in kinds.items():
        cells = []
        for n in names:
            s = results[n][0]
            good = s.count("right", members) + s.count("kept", members)
            bad = s.count("garbled", members) + s.count("missing", members)
            cells.append(" %16s" % ("%d/%d/%d" % (good, bad, s.count(
                "left", members))))
        print("%-48s %5d" % (kind[:48], len(members)) + "".join(cells))


def print_reasons(items, score_, run, show):
    """qirva-detect's own words on the files it left or garbled."""
    by_kind = collections.OrderedDict()
    for item in sorted(items, key=lambda i: kind_order(i.kind)):
        what = score_.outcome[item.rel]
        if what in ("left", "garbled", "missing"):
            action, rest = run.lines.get(item.rel, ("none", "no line"))
            reason = re.sub(r"\d+", "N", rest) if action == "left" else rest
            if action == "converted":
                reason = re.sub(r"\s*\(.*\)$", "", rest)
            by_kind.setdefault((item.kind, what), collections.Counter())[
                reason] += 1
    if not by_kind:
        print("qirva-detect left or garbled no file")
        return
    print("qirva-detect's lines on the files it left or garbled, by kind")
    for (kind, what), reasons in by_kind.items():
        print("  %s, %s %d:" % (kind, what, sum(reasons.values())))
        for reason, n in reasons.most_common(show):
            print("      %4d  %s" % (n, reason))


def print_garbled(name, items, score_, run, show):
    bad = [i for i in items if score_.outcome[i.rel] in ("garbled",
                                                        "missing")]
    if not bad:
        return
    print("%s: %d garbled, the first %d:" % (name, len(bad),
                                              min(show, len(bad))))
    for item in bad[:show]:
        line = run.lines.get(item.rel)
        print("  %s [%s, %s]%s" % (item.rel, item.kind, item.detail,
                                   ": " + line[1] if line else ""))


def check_unchanged(items, root):
    """Files of the tree that differ from the archive, by bytes or time."""
    changed = []
    for item in items:
        path = os.path.join(root, item.rel)
        try:
            with open(path, "rb") as f:
                same = f.read() == item.data
            same = same and os.stat(path).st_mtime_ns == item.mtime
        except OSError:
            same = False
        if not same:
            changed.append(item.rel)
    extra = sorted(walk(root) - {i.rel for i in items})
    return changed, extra


def run_o_and_n(args, items, archive, runs_dir):
    print()
    root = os.path.join(runs_dir, "o")
    os.makedirs(root)
    source = os.path.join(root, "archive")
    copy_tree(archive, source)
    t0 = time.perf_counter()
    r = subprocess.run([args.detect, "-x", "1", "-r", "archive", "-o", "out"],
                       capture_output=True, cwd=root)
    seconds = time.perf_counter() - t0
    changed, extra = check_unchanged(items, source)
    print("qirva-detect -x 1 -r archive -o out: %.2f s, exit status %d; "
          "source tree: %s" % (seconds, r.returncode,
                               "untouched" if not changed and not extra
                               else "%d files changed, %d added"
                               % (len(changed), len(extra))))
    for rel in (changed + extra)[:args.show]:
        print("  changed in the source: %s" % rel)
    out = os.path.join(root, "out", "archive")
    if os.path.isdir(out):
        s = score(items, out)
        convertible = [i for i in items if i.convertible]
        keep = [i for i in items if i.must_stay]
        print("  output tree: convertible right %d/%d, garbled %d, left %d, "
              "kept %d/%d, mtime lost %d, extra files %d"
              % (s.count("right", convertible), len(convertible),
                 s.count("garbled") + s.count("missing"), s.count("left"),
                 s.count("kept", keep), len(keep), len(s.mtime_changed),
                 len(s.extra)))
    else:
        print("  no output tree at out/archive")
    shutil.rmtree(root)

    root = os.path.join(runs_dir, "n")
    os.makedirs(root)
    source = os.path.join(root, "archive")
    copy_tree(archive, source)
    t0 = time.perf_counter()
    r = subprocess.run([args.detect, "-x", "1", "-n", "-r", "archive"],
                       capture_output=True, cwd=root)
    seconds = time.perf_counter() - t0
    changed, extra = check_unchanged(items, source)
    lines = parse_x_lines(r.stdout, "archive")
    marked = sum(1 for a, rest in lines.values()
                 if rest.endswith("(not written: -n)"))
    converted = sum(1 for a, _ in lines.values() if a == "converted")
    print("qirva-detect -x 1 -n -r archive: %.2f s, exit status %d; %s; "
          "%d lines, %d would convert, %d marked \"(not written: -n)\""
          % (seconds, r.returncode,
             "nothing changed" if not changed and not extra
             else "%d files changed, %d added" % (len(changed), len(extra)),
             len(lines), converted, marked))
    for rel in (changed + extra)[:args.show]:
        print("  changed: %s" % rel)
    shutil.rmtree(root)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("qirva")
    parser.add_argument("detect", metavar="qirva-detect")
    parser.add_argument("--count", type=int, default=3000,
                        help="files in the archive")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=3,
                        help="timed rounds of every tool")
    parser.add_argument("--min-size", type=int, default=200)
    parser.add_argument("--max-size", type=int, default=50000)
    parser.add_argument("--show", type=int, default=10,
                        help="how many garbled files and reasons to list")
    parser.add_argument("--jobs", type=int, default=8,
                        help="qirva runs at a time while making the truth")
    parser.add_argument("--no-others", action="store_true",
                        help="run neither enca nor uchardet with iconv")
    parser.add_argument("--no-reference", action="store_true",
                        help="leave out the qirva-detect and qirva loop")
    parser.add_argument("--reference-runs", type=int, default=1,
                        help="timed rounds of that loop (the first ones)")
    parser.add_argument("--keep", action="store_true",
                        help="keep the archive (DATA/archive) at the end")
    parser.add_argument("--data", default=os.path.join(REPO, "build",
                                                       "archive-bench"),
                        help="where the archive and its copies go (emptied "
                        "first, if this script made it)")
    args = parser.parse_args()
    args.qirva = os.path.abspath(args.qirva)
    args.detect = os.path.abspath(args.detect)

    try:
        paragraphs = detect_corpus.evaluation_text()
    except detect_corpus.CorpusError as e:
        print("archive_bench: %s" % e, file=sys.stderr)
        return 1
    text = "\n".join(paragraphs)
    marker = os.path.join(args.data, ".archive-bench")
    if os.path.isdir(args.data) and os.listdir(args.data):
        if not os.path.exists(marker):
            print("archive_bench: %s is not empty and not made by this "
                  "script; give another --data" % args.data, file=sys.stderr)
            return 1
        shutil.rmtree(args.data)
    work = os.path.join(args.data, "work")
    os.makedirs(work)
    open(marker, "w").close()
    qirva = Qirva(args.qirva, work)

    version = subprocess.run([args.detect, "--version"], capture_output=True,
                             text=True).stdout.strip().split("\n")[0]
    has_x = detect_has_x(args, work)
    tools = []
    if has_x:
        tools.append("qirva-detect -x")
    if not args.no_others:
        if shutil.which("enca"):
            tools.append("enca")
        if shutil.which("uchardet") and shutil.which("iconv"):
            tools.append("uchardet+iconv")
    if not args.no_reference:
        tools.append("qirva-detect+qirva")
    print("qirva-detect: %s (%s)%s" % (args.detect, version or "no version",
                                        "" if has_x else
                                        ", without -x: its column is left "
                                        "out"))
    missing = [t for t in ("enca", "uchardet", "iconv")
               if not shutil.which(t)]
    print("other tools: %s%s" % (
        " ".join(t for t in tools if t in ("enca", "uchardet+iconv"))
        or "none", " (apt-get install enca uchardet)" if missing else ""))
    print("evaluation text: %d paragraphs, %d characters, from %s"
          % (len(paragraphs), len(text),
             " ".join(detect_corpus.EVALUATION_PACKAGES)))
    print("seed %d, %d files of %d to %d bytes, %d timed rounds"
          % (args.seed, args.count, args.min_size, args.max_size, args.runs))

    try:
        t0 = time.perf_counter()
        generator = Generator(args, qirva, text)
        items = generator.make()
        settle_truths(qirva, generator.tables, items, args.jobs)
        archive = os.path.join(args.data, "archive")
        write_archive(items, archive)
        print("archive made in %.1f s" % (time.perf_counter() - t0))
    except detect_bench.Failure as e:
        print("archive_bench: %s" % e, file=sys.stderr)
        return 1
    print()
    print_composition(items)

    rels = sorted(i.rel for i in items)
    runners = {
        "qirva-detect -x": lambda root: run_detect_x(args, root),
        "enca": lambda root: run_enca(args, root, rels),
        "uchardet+iconv": lambda root: run_uchardet_iconv(args, root, rels),
        "qirva-detect+qirva": lambda root: run_reference(args, root, rels),
    }
    runs_dir = os.path.join(args.data, "runs")
    results = collections.OrderedDict()
    first_runs = {}
    digests = {}
    unstable = []
    for round_ in range(args.runs):
        for name in tools:
            if name == "qirva-detect+qirva" and round_ >= max(
                    1, args.reference_runs):
                continue
            root = os.path.join(runs_dir, "%d" % round_, "archive")
            copy_tree(archive, root)
            run = runners[name](root)
            if round_ == 0:
                results[name] = (score(items, root), [run.seconds])
                first_runs[name] = run
                digests[name] = tree_digest(root)
            else:
                results[name][1].append(run.seconds)
                if tree_digest(root) != digests[name]:
                    unstable.append(name)
            shutil.rmtree(os.path.dirname(root))
    print()
    print_main_table(items, results, args.runs)
    for name in sorted(set(unstable)):
        print("%s: the rounds did not all give the same tree" % name)
    for name, (s, _) in results.items():
        if s.extra:
            print("%s left %d files that were not in the archive: %s"
                  % (name, len(s.extra), ", ".join(s.extra[:3])))
    x = first_runs.get("qirva-detect -x")
    if x:
        summary = x.stderr.decode("utf-8", "replace").strip().splitlines()
        print("qirva-detect -x: exit status %d; %s" % (
            x.status, summary[-1] if summary else "nothing on standard "
            "error"))
        actions = collections.Counter(a for a, _ in x.lines.values())
        print("  its lines: %s; files without a line: %d" % (
            ", ".join("%s %d" % kv for kv in sorted(actions.items())),
            sum(1 for i in items if i.rel not in x.lines)))
    print()
    print_kinds(items, results)
    if x:
        print()
        print_reasons(items, results["qirva-detect -x"][0], x, args.show)
    print()
    for name, (s, _) in results.items():
        print_garbled(name, items, s, first_runs[name], args.show)
    if has_x:
        run_o_and_n(args, items, archive, runs_dir)
    if os.path.isdir(runs_dir):
        shutil.rmtree(runs_dir)
    if not args.keep:
        shutil.rmtree(args.data)
    else:
        with open(os.path.join(args.data, "truth.txt"), "w") as f:
            for item in items:
                f.write("%s\t%s\t%s\t%s\n" % (
                    item.rel, item.kind, item.detail,
                    item.truth))
    return 0


if __name__ == "__main__":
    sys.exit(main())
