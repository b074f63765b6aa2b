#!/usr/bin/env python3
"""End-to-end tests of qirva-detect -x, which converts whole trees of files
in place to one coding: every source coding and repair chain converted byte
for byte, the files it must leave as they were (bytes and times), links and
permissions, files that change while the run holds them, a file-size limit,
SIGTERM and SIGKILL in the middle of a tree and the run after them, the
notes an interrupted run leaves, -n, -o, names that are no text, and the
command line.

Run as `python3 archive_test.py PATH_TO_QIRVA PATH_TO_QIRVA_DETECT`. Every
fixture is made here with the built qirva from the texts below, and every
case runs in a directory of its own, which is also the current directory of
the run: the kept texts and their notes go there, and none may be left.
"""

import collections
import fcntl
import json
import os
import random
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import reference_model as model
from cli_support import WINDOWS, posix_only, reason

QIRVA = None
DETECT = None

LABELS = model.LABELS
SOURCE_LETTERS = "".join(model.coding_letter(n) for n in model.SOURCE_CODINGS)

# Letters from a family archive, without yo and the hard sign, which the
# seven-bit codings and a few DOS ones lack.
TEXT = (
    "Осенью мы разбирали старый шкаф на даче и нашли коробку с письмами, "
    "которые дедушка писал бабушке из командировок. Бумага пожелтела, чернила "
    "местами выцвели, но почерк остался ровным и аккуратным.\n"
    "В каждом письме он подробно описывал города, где ему пришлось побывать: "
    "широкие улицы, шумные вокзалы, тихие гостиницы и столовые, в которых "
    "подавали щи и гречневую кашу.\n"
    "Мы решили перепечатать эти письма и сохранить их в одном месте, чтобы "
    "внуки могли прочитать их через много лет. Эта работа заняла у нас целую "
    "неделю.\n")

# The same with the letters and signs that only some codings have: yo, the
# hard sign, guillemets, the em dash and the numero sign.
RICH_TEXT = ("Объём переписки — № 7 в описи: «Письма с вокзала», съёмка "
             "подъезда и разъезд.\n" + TEXT)

# Another text, for files that a writer gives new contents.
OTHER_TEXT = (
    "Зимой в деревне рано темнеет, и по вечерам соседи собираются у печки, "
    "чтобы обсудить новости, сыграть в лото и попить чаю с вареньем.\n")

# Without a capital I and a small em: the UTF-8 of their first misreading
# as CP1251 holds byte 0x98, which CP1251 lacks, so a second misreading of
# such a text could not be undone.
TWICE_TEXT = (
    "Осенью на даче было тихо, дождь шел по крыше, а в печи трещали дрова. "
    "Дети читали книги, бабушка пекла пироги с капустой, а дед чинил "
    "старые часы.\n")

# Dense with signs that CP1251 writes in one byte and UTF-8 in three: the
# UTF-8 of such a text outgrows the text as a run keeps it (two bytes a
# character).
SIGNS_TEXT = ("Письма—открытки—записки—телеграммы—тетради№1…№2…№3—всё—в—"
              "сундуке—бабушки…\n")

ENGLISH = (b"Plain English notes about the archive, with nothing else in "
           b"them: dates, names and places.\n")
BINARY = bytes(random.Random(7).randrange(256) for _ in range(3000))

# Times the fixtures are given, long past, the access time before the
# modification time, so that a read updates the access time under relatime.
# Windows keeps times in steps of 100 ns.
ATIME_NS = 978307200 * 10**9 + (123456700 if WINDOWS else 123456789)
MTIME_NS = ATIME_NS + 86400 * 10**9 + (987654300 if WINDOWS else 987654321)

KEPT = re.compile(r"^qirva[A-Za-z0-9]{6}(\.journal)?$")

NOBODY = 65534

State = collections.namedtuple(
    "State", "data mtime atime ctime ino mode uid gid nlink")


def fs(name):
    return os.fsencode(name) if isinstance(name, str) else name


def shown(name):
    """A name as the lines show it: control bytes as \\xHH, other bytes as
    they are."""
    out = bytearray()
    for b in fs(name):
        out += b"\\x%02x" % b if b < 0x20 or b == 0x7F else bytes([b])
    return out.decode("utf-8", "surrogateescape")


def converted_line(name, source, to, chain=(), note="", ascii=False):
    line = "%s: %s %s" % (shown(name), source, LABELS[source])
    if ascii:
        line += " (plain ASCII)"
    if chain:
        line += "; repair: " + " ".join(chain)
    line += " -> %s %s" % (to, LABELS[to])
    if chain:
        line += " (repaired)"
    return line + note


def left_line(name, why):
    return "%s: left: %s" % (shown(name), why)


def summary(files, converted, needing, left, failed, repaired=0,
            reasons="", preview=False):
    text = "qirva-detect: %d %s: %d %s (%d repaired), %d needing nothing, " \
        "%d left" % (files, "file" if files == 1 else "files", converted,
                     "to convert" if preview else "converted", repaired,
                     needing, left)
    if reasons:
        text += " (%s)" % reasons
    return text + ", %d failed\n" % failed


def remove_tree(top):
    for root, dirs, _ in os.walk(top):
        for d in dirs:
            path = os.path.join(root, d)
            if not os.path.islink(path):
                os.chmod(path, 0o700)
    shutil.rmtree(top, ignore_errors=True)


def process_state(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def lock_waiters():
    """The processes that wait to lock a file with flock, and the inodes
    they wait for, from /proc/locks: (pid, inode) pairs."""
    waiting = []
    with open("/proc/locks") as f:
        for line in f:
            m = re.search(r"->\s+FLOCK\s+\S+\s+\S+\s+(\d+)\s+"
                          r"[0-9a-f]+:[0-9a-f]+:(\d+)\s", line)
            if m:
                waiting.append((int(m.group(1)), int(m.group(2))))
    return waiting


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


class Run:
    def __init__(self, status, out, err):
        self.status = status
        self.out = out
        self.err = err
        self.lines = out.splitlines()

    def objects(self):
        return [json.loads(line) for line in self.lines]

    def __repr__(self):
        return "status %s\nstdout:\n%s\nstderr:\n%s" % (self.status, self.out,
                                                       self.err)


class ArchiveCase(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="qirva-archive-"))
        self.addCleanup(remove_tree, self.dir)

    def tearDown(self):
        self.assertEqual(self.kept_files(), [],
                         "kept texts or notes left in the run directory")

    def kept_files(self, where=None):
        return sorted(n for n in map(os.fsdecode, os.listdir(where or self.dir))
                      if KEPT.match(n))

    def remove_kept_files(self):
        for n in self.kept_files():
            os.unlink(os.path.join(self.dir, n))

    def path(self, name):
        return os.path.join(fs(self.dir), fs(name))

    def qirva(self, translation, data):
        proc = subprocess.run([QIRVA, translation], input=data, cwd=self.dir,
                              capture_output=True)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""),
                         "qirva %s makes the fixture exactly" % translation)
        return proc.stdout

    def encode(self, coding, text):
        return self.qirva("1" + coding, text.encode("utf-8"))

    def write(self, name, data, times=True):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if times:
            os.utime(path, ns=(ATIME_NS, MTIME_NS))
        return name

    def read(self, name):
        """The file's bytes, read without setting its access time where
        that is allowed, so that a look of the test's own changes nothing."""
        path = self.path(name)
        try:
            fd = os.open(path, os.O_RDONLY | os.O_NOATIME)
        except PermissionError:
            fd = os.open(path, os.O_RDONLY)
        with os.fdopen(fd, "rb") as f:
            return f.read()

    def state(self, name):
        st = os.lstat(self.path(name))
        data = self.read(name) if stat.S_ISREG(st.st_mode) else None
        # Windows has no read that leaves the access time as it was.
        atime = None if WINDOWS else st.st_atime_ns
        return State(data, st.st_mtime_ns, atime, st.st_ctime_ns,
                     st.st_ino, st.st_mode, st.st_uid, st.st_gid, st.st_nlink)

    def snapshot(self, names):
        return {fs(n): self.state(n) for n in names}

    def all_files(self, top):
        """Every name under top, directories and links included."""
        names = []
        for root, dirs, files in os.walk(self.path(top)):
            for n in dirs + files:
                names.append(os.path.relpath(os.path.join(root, n), fs(self.dir)))
        return sorted(names)

    def run_x(self, args, cwd=None, preexec_fn=None, stdout=subprocess.PIPE):
        proc = subprocess.run([DETECT] + [fs(a) for a in args],
                              cwd=cwd or self.dir, stdin=subprocess.DEVNULL,
                              stdout=stdout, stderr=subprocess.PIPE,
                              preexec_fn=preexec_fn, timeout=120)
        return Run(proc.returncode,
                   (proc.stdout or b"").decode("utf-8", "surrogateescape"),
                   proc.stderr.decode("utf-8", "surrogateescape"))

    def verdicts(self, names):
        """The plain detector's JSON object for each name."""
        proc = subprocess.run([DETECT, "--json"] + [fs(n) for n in names],
                              cwd=self.dir, capture_output=True)
        objects = [json.loads(line) for line in proc.stdout.splitlines()]
        self.assertEqual(len(objects), len(names), proc.stderr)
        return {fs(n): o for n, o in zip(names, objects)}

    def undo(self, data, translations):
        for t in translations:
            data = self.qirva(t, data)
        return data

    def assertBytes(self, actual, expected, what):
        if actual != expected:
            i = next((k for k, (a, b) in enumerate(zip(actual, expected))
                      if a != b), min(len(actual), len(expected)))
            self.fail("%s differs at offset %d (lengths %d, %d):\n  got      %r"
                      "\n  expected %r" % (what, i, len(actual), len(expected),
                                           actual[i:i + 40], expected[i:i + 40]))

    def assertUntouched(self, before, what="file"):
        """Every file of a snapshot as it was: bytes, times (the change time
        too, which no rewrite can keep), inode, mode, owner, links."""
        for name, state in before.items():
            self.assertEqual(self.state(name), state, "%s %r" % (what, name))

    def assertConvertedInPlace(self, name, before, data):
        """The file holds data, in its own inode, with its mode, owner,
        links and modification time."""
        after = self.state(name)
        self.assertBytes(after.data, data, "converted %r" % name)
        self.assertEqual(
            (after.mtime, after.ino, after.mode, after.uid, after.gid, after.nlink),
            (before.mtime, before.ino, before.mode, before.uid, before.gid,
             before.nlink), "the file %r as it was but for its bytes" % name)


class ConversionTest(ArchiveCase):
    """Every coding and every kind of repair, converted byte for byte, and
    undone by the translations its JSON object gives."""

    def check_tree(self, cases, to, expected_lines, summary_text):
        """cases: (name, bytes, expected bytes). Converts the tree into to,
        checks the lines, the bytes, the files' state, and that the undo
        translations give the source back."""
        names = [name for name, _, _ in cases]
        preview = [o for o in self.run_x(["-x", to, "-n", "--json", "-r",
                                          "tree"]).objects()
                   if o["action"] == "converted"]
        self.assertEqual({o["written"] for o in preview}, {False})
        undo = {fs(o["file"]): o["undo"] for o in preview}
        before = self.snapshot(names)
        run = self.run_x(["-x", to, "-r", "tree"])
        self.assertEqual(run.lines, expected_lines, run)
        self.assertEqual((run.status, run.err), (0, summary_text), run)
        for name, data, expected in cases:
            with self.subTest(file=name):
                self.assertConvertedInPlace(name, before[fs(name)], expected)
                self.assertBytes(self.undo(expected, undo[fs(name)]), data,
                                 "undone %s" % name)

    def test_every_source_coding_becomes_its_utf8_byte_for_byte(self):
        cases = []
        for coding in SOURCE_LETTERS.replace("1", ""):
            text = RICH_TEXT if coding in "056G" else TEXT
            cases.append(("tree/" + coding, self.encode(coding, text),
                          text.encode("utf-8")))
        # A DOS file: CR LF line ends and a final ^Z.
        dos = TEXT.replace("\n", "\r\n")
        cases.append(("tree/dos", self.encode("3", dos) + b"\x1a",
                      dos.encode("utf-8") + b"\x1a"))
        for name, data, _ in cases:
            self.write(name, data)
        # Mode and owner are the file's own after the conversion.
        os.chmod(self.path("tree/5"), 0o640)
        if os.geteuid() == 0:
            os.chown(self.path("tree/5"), NOBODY, NOBODY)
        placed = self.verdicts([name for name, _, _ in cases])
        lines = [converted_line(name, placed[fs(name)]["coding"], "1")
                 for name, _, _ in cases]
        self.check_tree(cases, "1", lines,
                        summary(len(cases), len(cases), 0, 0, 0))

    def test_other_targets(self):
        # The same files into each target: the file already in it, and plain
        # ASCII where the target reads ASCII as itself, are left.
        files = [(base, self.encode(base[1], TEXT)) for base in
                 ("c0", "c2", "c3", "c5", "cG")]
        files += [("c1", TEXT.encode()), ("r51", self.qirva("51", TEXT.encode())),
                  ("z-ascii", ENGLISH)]
        files.sort()
        for to in "520G":
            with self.subTest(to=to):
                remove_tree(self.path("tree"))
                names = [self.write("tree/" + base, data) for base, data in files]
                placed = self.verdicts(names)
                lines, converted, left = [], [], []
                for name, (base, data) in zip(names, files):
                    verdict = placed[fs(name)]
                    if base == "c" + to:
                        lines.append(left_line(name, "already %s %s"
                                               % (to, LABELS[to])))
                        left.append(name)
                    elif data == ENGLISH and to in "52":
                        lines.append(left_line(name, "plain ASCII"))
                        left.append(name)
                    else:
                        lines.append(converted_line(
                            name, verdict["coding"], to, verdict["repair"],
                            ascii=verdict["kind"] == "ascii"))
                        converted.append((name, data, self.qirva("1" + to, ENGLISH)
                                          if data == ENGLISH
                                          else self.encode(to, TEXT)))
                before = self.snapshot(left)
                self.check_tree(converted, to, lines, summary(
                    len(files), len(converted), len(left), 0, 0, repaired=1))
                self.assertUntouched(before)

    def test_every_kind_of_repair_gives_the_original_back(self):
        # (what, the garbling, the text)
        garblings = [
            ("UTF-8 read as CP1251", ["51"], TEXT),
            ("UTF-8 read as KOI8-R", ["21"], TEXT),
            ("UTF-8 read as CP866", ["31"], TEXT),
            ("CP1251 read as KOI8-R, saved as UTF-8", ["15", "21"], TEXT),
            ("CP1251 read as KOI8-R, saved in CP1251", ["15", "25"], TEXT),
            ("KOI8-R read as CP1251, saved as UTF-8", ["12", "51"], TEXT),
            ("KOI8-R read as CP1251, saved in KOI8-R", ["12", "52"], TEXT),
            ("CP866 read as ISO 8859-5, saved as UTF-8", ["13", "41"], TEXT),
            ("UTF-8 read as CP1251 twice", ["51", "51"], TWICE_TEXT),
        ]
        for to in ("1", "5"):
            with self.subTest(to=to):
                remove_tree(self.path("tree"))
                cases = []
                for i, (what, steps, text) in enumerate(garblings):
                    data = self.undo(text.encode("utf-8"), steps)
                    cases.append(("tree/%d" % i, data, self.encode(to, text)
                                  if to != "1" else text.encode("utf-8")))
                    self.write("tree/%d" % i, data)
                placed = self.verdicts([name for name, _, _ in cases])
                lines = []
                for (name, _, _), (what, _, _) in zip(cases, garblings):
                    verdict = placed[fs(name)]
                    self.assertTrue(verdict["repair"], "%s: %s" % (what, verdict))
                    lines.append(converted_line(name, verdict["coding"], to,
                                                verdict["repair"]))
                self.check_tree(cases, to, lines,
                                summary(len(cases), len(cases), 0, 0, 0,
                                        repaired=len(cases)))

    def test_a_file_of_two_codings_is_never_garbled(self):
        # A file whose paragraphs are in two codings would be garbled by one
        # table (CP866 with a CP1251 paragraph turns the paragraph into box
        # pieces and signs): it is converted part by part, or left as it is.
        paragraph = TEXT.split("\n")[1] + "\n"
        pairs = [("3", "5"), ("5", "2"), ("2", "5"), ("6", "3"), ("4", "2"),
                 ("5", "6")]
        cases = []
        for major, minor in pairs:
            data = self.encode(major, TEXT * 2) + self.encode(minor, paragraph)
            cases.append((self.write("tree/%s%s" % (major, minor), data), data,
                          (TEXT * 2 + paragraph).encode("utf-8")))
        self.run_x(["-x", "1", "-r", "tree"])
        for name, data, utf8 in cases:
            with self.subTest(file=name):
                got = self.read(name)
                self.assertTrue(got in (data, utf8), "garbled into %r" % got[-150:]
                                .decode("utf-8", "replace"))


class LeftAloneTest(ArchiveCase):
    """Files that need nothing or cannot be converted exactly stay as they
    were, to the byte and to the nanosecond, and their lines say why."""

    def unclear_fixture(self):
        """A short text that the detector cannot place clearly, and its
        verdict."""
        candidates = [("5", "да"), ("2", "ПРИВЕТ"), ("6", "да"), ("5", "и в")]
        for i, (coding, text) in enumerate(candidates):
            data = self.qirva("1" + coding, text.encode())
            name = self.write("probe%d" % i, data)
            verdict = self.verdicts([name])[fs(name)]
            os.unlink(self.path(name))
            if verdict["unclear"]:
                return data, verdict
        self.skipTest("the detector places every short text clearly")

    def test_files_that_need_nothing(self):
        # (target, name, bytes, line after "left: ")
        cases = [
            ("1", "utf8", TEXT.encode(), "already 1 UTF-8"),
            ("1", "utf8-rich", RICH_TEXT.encode(), "already 1 UTF-8"),
            ("1", "utf8-bom", b"\xef\xbb\xbf" + TEXT.encode(), "already 1 UTF-8"),
            ("1", "ascii", ENGLISH, "plain ASCII"),
            ("1", "empty", b"", "empty"),
            ("5", "ascii", ENGLISH, "plain ASCII"),
            ("5", "cp1251", self.encode("5", TEXT), "already 5 " + LABELS["5"]),
            ("2", "empty", b"", "empty"),
            # Placed as CP866, read the same in the two Alternatives.
            ("7", "alternative", self.encode("7", TEXT), "already 7 " + LABELS["7"]),
            ("8", "alternative", self.encode("7", TEXT), "already 8 " + LABELS["8"]),
            # Placed as Koi8-r, read the same in Koi-8.
            ("B", "koi8", self.encode("B", TEXT), "already B " + LABELS["B"]),
        ]
        for to in sorted({c[0] for c in cases}):
            with self.subTest(to=to):
                remove_tree(self.path("tree"))
                rows = [c for c in cases if c[0] == to]
                for _, name, data, _ in rows:
                    self.write("tree/" + name, data)
                names = ["tree/" + name for _, name, _, _ in rows]
                before = self.snapshot(names)
                run = self.run_x(["-x", to] + names)
                self.assertEqual(run.lines, [left_line(n, why) for n, (_, _, _, why)
                                             in zip(names, rows)], run)
                self.assertEqual((run.status, run.err),
                                 (0, summary(len(rows), 0, len(rows), 0, 0)), run)
                self.assertUntouched(before)

    def test_files_it_cannot_convert_exactly(self):
        unclear, verdict = self.unclear_fixture()
        guess = " or ".join([verdict["coding"]] + verdict["unclear"])
        many = "«Письма» — № 7… €5 в описи; " + TEXT
        # (name, bytes, target, line after "left: ", reason key)
        cases = [
            ("binary", BINARY, "1", "? (not text)", "not text"),
            ("unclear", unclear, "1", "unclear (%s)" % guess, "unclear"),
            ("rich-to-2", RICH_TEXT.encode(), "2",
             "4 characters have no place in 2 Koi8-r: LEFT-POINTING DOUBLE "
             "ANGLE QUOTATION MARK, RIGHT-POINTING DOUBLE ANGLE QUOTATION "
             "MARK, EM DASH, NUMERO SIGN (-x 2s or -x 2u would substitute "
             "them)", "lossy"),
            ("rich-to-3", self.encode("5", RICH_TEXT), "3",
             "3 characters have no place in 3 CP866 (MS-DOS): LEFT-POINTING "
             "DOUBLE ANGLE QUOTATION MARK, RIGHT-POINTING DOUBLE ANGLE "
             "QUOTATION MARK, EM DASH (-x 3s or -x 3u would substitute them)",
             "lossy"),
            ("six-to-2", many.encode(), "2",
             "6 characters have no place in 2 Koi8-r: LEFT-POINTING DOUBLE "
             "ANGLE QUOTATION MARK, RIGHT-POINTING DOUBLE ANGLE QUOTATION "
             "MARK, EM DASH, HORIZONTAL ELLIPSIS, EURO SIGN, ... (-x 2s or "
             "-x 2u would substitute them)", "lossy"),
            ("bom-to-5", b"\xef\xbb\xbf" + TEXT.encode(), "5",
             "1 character has no place in 5 CP1251 (Microsoft Windows): "
             "U+FEFF (-x 5s or -x 5u would substitute them)", "lossy"),
            # Placed by its start, which is all the detector reads of it.
            ("late-bad-byte", TEXT.encode() * 1000 + b"\xff\n", "5",
             "1 byte is no character in 1 UTF-8", "lossy"),
        ]
        for name, data, to, why, key in cases:
            with self.subTest(file=name):
                path = self.write(name, data)
                before = self.snapshot([path])
                run = self.run_x(["-x", to, path])
                self.assertEqual(run.lines, [left_line(path, why)], run)
                self.assertEqual((run.status, run.err),
                                 (1, summary(1, 0, 0, 1, 0, reasons="1 " + key)),
                                 run)
                self.assertUntouched(before)

    def test_modes_s_and_u_convert_what_has_no_place(self):
        names = "EM DASH, HORIZONTAL ELLIPSIS, NUMERO SIGN"
        text = SIGNS_TEXT + TEXT
        for mode, word in (("s", "substitutions"), ("u", "escapes")):
            with self.subTest(mode=mode):
                name = self.write("signs-" + mode, self.encode("5", text))
                before = self.state(name)
                run = self.run_x(["-x", "2" + mode, name])
                self.assertEqual(run.lines, [converted_line(
                    name, "5", "2",
                    note=" (3 characters written as %s: %s)" % (word, names))],
                    run)
                self.assertEqual((run.status, run.err),
                                 (0, summary(1, 1, 0, 0, 0)), run)
                self.assertConvertedInPlace(
                    name, before, self.qirva("12" + mode, text.encode()))


    def test_modes_s_and_u_change_no_character_unlisted(self):
        # In modes s and u the result is read back too: a seven-bit target
        # that writes Latin letters where it reads Cyrillic ones would turn
        # "Moscow" into "мОСЦОВ" under a line that names no substitution.
        # A character the mode does not write as a listed substitution must
        # read back as itself.
        data = ("Письмо из Москвы (Moscow) отправлено в среду.\n"
                + TEXT).encode()
        for to in ("Cs", "Cu", "Ds", "Es"):
            with self.subTest(to=to):
                name = self.write("mixed-" + to, data)
                run = self.run_x(["-x", to, name])
                now = self.read(name)
                if now != data:
                    self.assertNotIn(" written as ", run.out)
                    self.assertBytes(self.qirva(to[0] + "1", now), data,
                                     "%s read back" % run.out.strip())


class FileKindsTest(ArchiveCase):
    @posix_only("Wine makes no symbolic links, nor FIFOs or /dev/null")
    def test_links_and_files_that_are_no_regular_files(self):
        cp1251 = self.encode("5", TEXT)
        self.write("tree/a", cp1251)
        os.link(self.path("tree/a"), self.path("tree/b"))
        os.link(self.path("tree/a"), self.path("elsewhere"))
        self.write("outside/o", cp1251)
        os.symlink("../outside/o", self.path("tree/sym"))
        os.symlink("../outside", self.path("tree/dirsym"))
        os.symlink("nowhere", self.path("tree/dangling"))
        os.symlink("outside/o", self.path("named-sym"))
        os.mkfifo(self.path("tree/fifo"))
        outside = self.snapshot(["outside/o"])
        before = self.state("tree/a")
        run = self.run_x(["-x", "1", "-r", "tree", "elsewhere", "named-sym",
                          "/dev/null"])
        self.assertEqual(run.lines, [
            converted_line("tree/a", "5", "1"),
            left_line("tree/b", "the same file as tree/a (converted once)"),
            left_line("tree/dangling", "a symbolic link (not followed)"),
            left_line("tree/dirsym", "a symbolic link (not followed)"),
            left_line("tree/fifo", "not a regular file"),
            left_line("tree/sym", "a symbolic link (not followed)"),
            left_line("elsewhere", "the same file as tree/a (converted once)"),
            left_line("named-sym", "a symbolic link (not followed)"),
            left_line("/dev/null", "not a regular file"),
        ], run)
        self.assertEqual((run.status, run.err), (1, summary(
            9, 1, 2, 6, 0, reasons="6 not a file")), run)
        self.assertConvertedInPlace("tree/a", before, TEXT.encode())
        for name in ("tree/b", "elsewhere"):
            self.assertEqual(self.state(name), self.state("tree/a"), name)
        self.assertUntouched(outside, "the target of a link")
        self.assertEqual([os.readlink(self.path(n)) for n in
                          ("tree/sym", "tree/dirsym", "tree/dangling")],
                         [b"../outside/o", b"../outside", b"nowhere"])

    def run_as_nobody(self):
        """As root, the preexec_fn that runs a program as nobody, with the
        run directory made nobody's; None for any other user."""
        if os.geteuid() != 0:
            return None
        os.chown(self.dir, NOBODY, NOBODY)
        probe = subprocess.run([DETECT, "--help"], preexec_fn=as_nobody,
                               capture_output=True, cwd=self.dir)
        if probe.returncode != 0:
            self.skipTest("the built program cannot be run as nobody")
        return as_nobody

    @posix_only("permission bits other than read-only, and other users")
    def test_permissions(self):
        # Run as a user of no rights of its own: root writes any file and
        # directory, which would make every case here pass whatever the
        # program did.
        preexec_fn = self.run_as_nobody()
        cp1251 = self.encode("5", TEXT)
        for name in ("tree/read-only", "tree/ro-dir/f", "tree/theirs",
                     "tree/writable"):
            self.write(name, cp1251)
        if preexec_fn:
            for root, dirs, files in os.walk(self.path("tree")):
                for n in dirs + files:
                    os.chown(os.path.join(root, n), NOBODY, NOBODY)
            os.chown(self.path("tree"), NOBODY, NOBODY)
            # A file of another user that this one may read, not write.
            os.chown(self.path("tree/theirs"), 0, 0)
        else:
            os.chmod(self.path("tree/theirs"), 0o444)
        os.chmod(self.path("tree/read-only"), 0o444)
        os.chmod(self.path("tree/ro-dir"), 0o555)
        left = self.snapshot(["tree/read-only", "tree/theirs"])
        directory = os.stat(self.path("tree/ro-dir"))
        before = self.snapshot(["tree/ro-dir/f", "tree/writable"])
        run = self.run_x(["-x", "1", "-r", "tree"], preexec_fn=preexec_fn)
        # The file without a write bit is left whoever runs: its owner may
        # be told that the open for writing was refused.
        self.assertIn(run.lines[0], (
            left_line("tree/read-only", "read-only"),
            left_line("tree/read-only", "not writable: Permission denied")))
        self.assertEqual(run.lines[1:], [
            converted_line("tree/ro-dir/f", "5", "1"),
            left_line("tree/theirs", "not writable: Permission denied"),
            converted_line("tree/writable", "5", "1"),
        ], run)
        self.assertEqual(run.status, 1, run)
        self.assertUntouched(left)
        # In a directory the run may not write, in place: nothing made
        # there, the inode kept.
        self.assertEqual(os.listdir(self.path("tree/ro-dir")), [b"f"])
        self.assertEqual(os.stat(self.path("tree/ro-dir")).st_mtime_ns,
                         directory.st_mtime_ns)
        for name in ("tree/ro-dir/f", "tree/writable"):
            self.assertConvertedInPlace(name, before[fs(name)], TEXT.encode())

    def test_read_only_file_is_left_even_for_root(self):
        if os.geteuid() != 0:
            self.skipTest("the case of a run that may write any file")
        name = self.write("f", self.encode("5", TEXT))
        os.chmod(self.path(name), 0o444)
        before = self.snapshot([name])
        run = self.run_x(["-x", "1", name])
        self.assertEqual(run.lines, [left_line(name, "read-only")], run)
        self.assertEqual((run.status, run.err), (1, summary(
            1, 0, 0, 1, 0, reasons="1 read-only")), run)
        self.assertUntouched(before)

    @posix_only("a directory's permission bits, and other users")
    def test_current_directory_not_writable(self):
        # The texts cannot be kept where they go: each file fails before it
        # is touched.
        preexec_fn = self.run_as_nobody()
        self.write("a", self.encode("5", TEXT))
        if preexec_fn:
            os.chown(self.path("a"), NOBODY, NOBODY)
        os.mkdir(self.path("closed"), 0o555)
        before = self.snapshot(["a"])
        run = self.run_x(["-x", "1", "../a"], cwd=self.path("closed"),
                         preexec_fn=preexec_fn)
        self.assertEqual(run.lines, [
            "../a: failed: Can't create a file for the text in the current "
            "directory: Permission denied; the file is as it was"], run)
        self.assertEqual(run.status, 2, run)
        self.assertUntouched(before)

    @posix_only("a directory's permission bits, and other users")
    def test_unreadable_directory_in_a_walk(self):
        preexec_fn = self.run_as_nobody()
        self.write("tree/a", self.encode("5", TEXT))
        self.write("tree/closed/b", self.encode("5", TEXT))
        if preexec_fn:
            for name in ("tree", "tree/a", "tree/closed", "tree/closed/b"):
                os.chown(self.path(name), NOBODY, NOBODY)
        os.chmod(self.path("tree/closed"), 0)
        run = self.run_x(["-x", "1", "-r", "tree"], preexec_fn=preexec_fn)
        self.assertEqual(run.lines, [
            converted_line("tree/a", "5", "1"),
            "tree/closed: failed: Can't read: Permission denied"], run)
        self.assertEqual(run.status, 2, run)

    def test_a_hard_link_of_a_file_left_is_not_said_converted(self):
        # The second name of a file whose first name was left (here unclear)
        # is left with it, not told converted.
        self.write("u", self.qirva("15", "да".encode()))
        os.link(self.path("u"), self.path("v"))
        if not self.verdicts(["u"])[b"u"]["unclear"]:
            self.skipTest("the detector places the short text clearly")
        run = self.run_x(["-x", "1", "u", "v"])
        self.assertNotIn("converted", run.lines[1], run)
        self.assertRegex(run.err, r" 0 needing nothing, ", run)

    def test_a_file_named_twice_is_converted_once(self):
        # A file reached twice in one batch (named twice, or named and
        # walked) is converted once, and its second name is not told that
        # it changed while it was read.
        self.write("tree/a", self.encode("5", TEXT))
        run = self.run_x(["-x", "1", "-r", "tree", "tree/a"])
        self.assertBytes(self.read("tree/a"), TEXT.encode(), "tree/a")
        self.assertEqual(run.lines[0], converted_line("tree/a", "5", "1"), run)
        self.assertNotIn("changed", run.lines[1], run)
        self.assertEqual(run.status, 0, run)


class HeldRunCase(ArchiveCase):
    """Ways to meet a run at a chosen moment: the test holds the lock of
    files, as another run in place would, or strace stops the run right
    after a chosen call."""

    def wait_until(self, what, condition, proc=None, timeout=60):
        deadline = time.monotonic() + timeout
        while not condition():
            if proc is not None and proc.poll() is not None:
                self.fail("the run ended before %s" % what)
            if time.monotonic() > deadline:
                self.fail("%s did not happen" % what)
            time.sleep(0.001)

    def hold_locks(self, names):
        """Locks the files as a run in place locks them, until cleanup or
        release; returns the release (of all, or of all but the names
        given) and the inode of each name."""
        if WINDOWS:
            self.skipTest("POSIX only: flock from Python, which Wine's locks "
                          "do not see")
        if not os.path.exists("/proc/locks"):
            self.skipTest("no /proc/locks to see a run wait")
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < len(names) + 100:
            self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE,
                            (soft, hard))
            resource.setrlimit(resource.RLIMIT_NOFILE,
                               (min(hard, len(names) + 100), hard))
        fds = {}
        for name in names:
            fds[name] = os.open(self.path(name), os.O_RDONLY | os.O_CLOEXEC)
            fcntl.flock(fds[name], fcntl.LOCK_EX)
        inodes = {name: os.fstat(fd).st_ino for name, fd in fds.items()}

        def release(but=()):
            for name in [n for n in fds if n not in but]:
                os.close(fds.pop(name))
        self.addCleanup(release)
        return release, inodes

    def waiters(self, inodes):
        """The processes waiting for the lock of one of the files, and the
        name each waits for."""
        names = {i: n for n, i in inodes.items()}
        return {pid: names[i] for pid, i in lock_waiters() if i in names}

    def start(self, args, program=None, env=None):
        proc = subprocess.Popen([program or DETECT] + [fs(a) for a in args],
                                cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=env)

        def end():
            # Not a read to the end: workers the run left may still hold
            # its output, and wait for locks that later cleanups let go.
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            proc.stdout.close()
            proc.stderr.close()
        self.addCleanup(end)
        return proc

    def finish(self, proc):
        out, err = proc.communicate(timeout=120)
        return Run(proc.returncode, out.decode("utf-8", "surrogateescape"),
                   err.decode("utf-8", "surrogateescape"))

    def start_stopped(self, args, syscall, when):
        """Starts a run under strace that stops (SIGSTOP) right after its
        when-th call of syscall. Returns the strace process and the pid of
        the stopped run."""
        if WINDOWS:
            self.skipTest("POSIX only: strace stops Wine, not the program")
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        log = self.dir + ".strace"
        self.addCleanup(lambda: os.path.exists(log) and os.unlink(log))
        # LeakSanitizer cannot work under a tracer; the other checks can.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        proc = self.start(["-qq", "-f", "-o", log, "-e", "trace=" + syscall,
                           "-e", "inject=%s:signal=SIGSTOP:when=%d"
                           % (syscall, when), DETECT] + args, program="strace",
                          env=env)
        pid = []

        def stopped():
            if os.path.exists(log):
                with open(log) as f:
                    for line in f:
                        m = re.match(r"(\d+) +--- stopped by SIGSTOP ---", line)
                        if m:
                            pid.append(int(m.group(1)))
                            return True
            if proc.poll() is not None:
                err = proc.stderr.read()
                if b"ptrace" in err:
                    self.skipTest("strace cannot trace here")
                self.fail("the run ended before it stopped: %r" % err)
            return False
        self.wait_until("the stop", stopped)
        self.addCleanup(lambda: process_state(pid[0]) not in (None, "Z")
                        and os.kill(pid[0], signal.SIGKILL))
        return proc, pid[0]


class ProgressTest(HeldRunCase):
    def test_a_run_of_more_than_a_second_shows_its_progress(self):
        # With standard error on a terminal and a run that lasts more than a
        # second (here it waits for a file the test holds), the terminal
        # gets a progress line, wiped before the summary.
        names = [self.write("f%d" % i, self.encode("5", TEXT)) for i in range(3)]
        release, inodes = self.hold_locks(["f1"])
        master, terminal = os.openpty()
        self.addCleanup(os.close, master)
        proc = subprocess.Popen([DETECT, "-x", "1", "-j", "1"] + names,
                                cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=terminal)
        os.close(terminal)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.stdout.close)
        self.wait_until("the wait for the lock", lambda: self.waiters(inodes),
                        proc)
        # The run is held for longer than a second.
        time.sleep(1.5)
        release()
        shown = b""
        while True:
            try:
                got = os.read(master, 4096)
            except OSError:
                break
            if not got:
                break
            shown += got
        proc.wait(timeout=60)
        rest = shown.replace(b"\r\n", b"\n").replace(
            summary(3, 3, 0, 0, 0).encode(), b"")
        self.assertNotEqual(rest, b"", shown)


class ChangeTest(HeldRunCase):
    """A file that changes while the run holds it is left with its new
    bytes, never converted from the old ones over them."""

    def test_change_while_the_run_waits_for_the_file(self):
        # The test holds the file's lock, as another run in place would: the
        # run has looked at the file and waits to read it. The file then
        # gets other bytes before the lock goes.
        self.write("a", self.encode("5", TEXT))
        release, inodes = self.hold_locks(["a"])
        proc = self.start(["-x", "1", "-j", "1", "a"])
        self.wait_until("the wait for the lock", lambda: self.waiters(inodes),
                        proc)
        new = self.encode("5", OTHER_TEXT)
        with open(self.path("a"), "wb") as f:
            f.write(new)
        release()
        run = self.finish(proc)
        self.assertEqual(run.lines, [left_line("a", "changed while it was read")],
                         run)
        self.assertEqual((run.status, run.err), (1, summary(
            1, 0, 0, 1, 0, reasons="1 changed")), run)
        self.assertBytes(self.read("a"), new, "the new bytes")
        again = self.run_x(["-x", "1", "a"])
        self.assertEqual(again.status, 0, again)
        self.assertBytes(self.read("a"), OTHER_TEXT.encode(), "converted")

    def test_change_after_the_read_before_the_cut(self):
        # The run stops once the texts of its batch are on the disk, before
        # any file is cut; one of the files then gets other bytes.
        names = [self.write("f%d" % i, self.encode("5", TEXT)) for i in range(3)]
        proc, pid = self.start_stopped(["-x", "1", "-j", "1"] + names,
                                       "syncfs", 1)
        self.assertEqual(len(self.kept_files()), 6, "three texts, three notes")
        new = self.encode("5", OTHER_TEXT)
        with open(self.path("f1"), "wb") as f:
            f.write(new)
        os.kill(pid, signal.SIGCONT)
        run = self.finish(proc)
        self.assertEqual(run.lines, [
            converted_line("f0", "5", "1"),
            left_line("f1", "changed while it was read"),
            converted_line("f2", "5", "1")], run)
        self.assertEqual(run.status, 1, run)
        self.assertBytes(self.read("f1"), new, "the new bytes")
        for name in ("f0", "f2"):
            self.assertBytes(self.read(name), TEXT.encode(), name)

    @posix_only("flock from Python, which Wine's locks do not see")
    def test_writers_at_random_moments(self):
        # Two writers that replace the whole file while runs convert it:
        # one that locks the file as a run in place does, one that renames
        # a new file over it. Whatever the order, the file is always one
        # whole text, in one coding.
        wholes = {self.encode(c, t) for c in "15" for t in (TEXT, OTHER_TEXT)}

        def by_lock(path, data):
            with open(path, "r+b") as f:
                fcntl.flock(f, fcntl.LOCK_EX)
                f.truncate(0)
                f.write(data)

        def by_rename(path, data):
            with open(path + b".new", "wb") as f:
                f.write(data)
            os.rename(path + b".new", path)

        seed = 20
        rng = random.Random(seed)
        for writer in (by_lock, by_rename):
            for round_ in range(10):
                with self.subTest(writer=writer.__name__, round=round_,
                                  seed=seed):
                    names = [self.write("f%d" % i, self.encode("5", TEXT))
                             for i in range(4)]
                    data = self.encode("5", OTHER_TEXT)
                    target = self.path(rng.choice(names))
                    thread = threading.Timer(rng.random() * 0.02, writer,
                                             (target, data))
                    thread.start()
                    run = self.run_x(["-x", "1", "-j", "1"] + names)
                    thread.join()
                    self.assertIn(run.status, (0, 1), run)
                    for name in names:
                        self.assertIn(self.read(name), wholes, name)


@posix_only("resource limits (ulimit -f)")
class FaultTest(ArchiveCase):
    """A write that fails in the middle of a tree (a file-size limit, as a
    full file system would) leaves each file whole, and the same command
    again converts what the first run left."""

    def limited(self, blocks, args):
        """Runs under `ulimit -f` (blocks of 512 bytes), as a shell would."""
        proc = subprocess.run(
            ["sh", "-c", 'ulimit -f %d && exec "$0" "$@"' % blocks, DETECT]
            + args, cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True)
        return Run(proc.returncode, proc.stdout.decode(), proc.stderr.decode())

    def test_file_size_limit_in_the_middle_of_a_tree(self):
        # Under a limit of 9216 bytes: the small files convert; the text of
        # "signs" (8880 bytes as kept) fits, its UTF-8 (9480) does not, so
        # its write fails after the cut and its bytes are put back; the
        # text of "long" (9800 bytes as kept) does not fit at all.
        cases = {
            "tree/a-small": TEXT[:200],
            "tree/b-signs": SIGNS_TEXT * 60,
            "tree/c-long": (TEXT[:70] + "\n") * 70,
            "tree/d-small": OTHER_TEXT,
        }
        data = {n: self.encode("5", t) for n, t in cases.items()}
        for name in sorted(cases):
            self.write(name, data[name])
        self.assertGreater(len((SIGNS_TEXT * 60).encode()), 9216)
        self.assertLess(2 * len(SIGNS_TEXT * 60), 9216)
        self.assertGreater(2 * len(cases["tree/c-long"]), 9216)
        before = self.snapshot(sorted(cases))
        run = self.limited(18, ["-x", "1", "-r", "tree"])
        self.assertEqual(run.status, 2, run)
        self.assertEqual(run.lines[0], converted_line("tree/a-small", "5", "1"))
        self.assertEqual(run.lines[3], converted_line("tree/d-small", "5", "1"))
        for line, name in ((run.lines[1], "tree/b-signs"),
                           (run.lines[2], "tree/c-long")):
            self.assertRegex(line, r"^%s: failed: Can't [^:]+: File too large; "
                             r"the file is as it was$" % name, run)
        self.assertEqual(run.err, summary(4, 2, 0, 0, 2), run)
        for name in ("tree/b-signs", "tree/c-long"):
            self.assertBytes(self.read(name), data[name], name)
            self.assertEqual(self.state(name).mtime, before[fs(name)].mtime, name)
        again = self.run_x(["-x", "1", "-r", "tree"])
        self.assertEqual(again.lines, [
            left_line("tree/a-small", "already 1 UTF-8"),
            converted_line("tree/b-signs", "5", "1"),
            converted_line("tree/c-long", "5", "1"),
            left_line("tree/d-small", "already 1 UTF-8")], again)
        self.assertEqual(again.status, 0, again)
        for name, text in cases.items():
            self.assertConvertedInPlace(name, before[fs(name)], text.encode())

    def test_file_size_limit_that_keeps_the_text(self):
        # Escapes make the result outgrow the limit, and the original (UTF-8
        # of three bytes a sign) is past it too: the bytes cannot be put
        # back, so the text stays in the kept file with its note, and the
        # next run finishes the conversion before anything else.
        text = SIGNS_TEXT * 60
        original = self.write("signs", text.encode())
        run = self.limited(18, ["-x", "2u", original])
        kept = [n for n in self.kept_files() if not n.endswith(".journal")]
        self.assertEqual(len(kept), 1, run)
        self.assertEqual(self.kept_files(), [kept[0], kept[0] + ".journal"])
        self.assertEqual(run.lines, [
            "signs: failed: Can't write signs: File too large; the text is "
            "kept in %s; translation 02u converts it" % kept[0]], run)
        self.assertEqual(run.status, 2, run)
        with open(os.path.join(self.dir, kept[0]), "rb") as f:
            self.assertBytes(f.read(), text.encode("utf-16-le"), "kept text")
        # The file is cut: what it holds is a start of its bytes of before
        # (put back as far as they went) or of the result.
        result = self.qirva("12u", text.encode())
        cut = self.read("signs")
        self.assertLess(len(cut), len(text.encode()))
        self.assertIn(cut, (text.encode()[:len(cut)], result[:len(cut)]))
        again = self.run_x(["-x", "2u", original])
        self.assertEqual(again.err.splitlines()[0], "qirva-detect: %s: finished "
                         "the conversion an interrupted run began"
                         % self.path(original).decode(), again)
        self.assertEqual(again.lines, [left_line("signs", "already 2 Koi8-r")],
                         again)
        self.assertEqual(again.status, 0, again)
        self.assertBytes(self.read("signs"), result, "finished")


class InterruptTest(HeldRunCase):
    """SIGTERM and SIGKILL in the middle of a tree, the notes a run leaves,
    and the run after them."""

    # More files than two workers take in one batch each.
    FILES = 600

    def make_tree(self):
        texts = [self.encode("5", TEXT), self.encode("3", TEXT)]
        names = ["tree/%04d" % i for i in range(self.FILES)]
        for i, name in enumerate(names):
            self.write(name, texts[i % 2], times=False)
        return names

    def check_whole(self, names, lines=None):
        """Every file either as it was or converted, and the converted ones
        those with a line, when the run printed lines. Returns the names
        converted."""
        utf8 = TEXT.encode()
        originals = {self.encode("5", TEXT), self.encode("3", TEXT)}
        converted = set()
        for name in names:
            data = self.read(name)
            if data == utf8:
                converted.add(name)
            else:
                self.assertIn(data, originals, "%s is cut or garbled" % name)
        if lines is not None:
            self.assertEqual({line.split(":")[0] for line in lines}, converted)
        return converted

    def check_next_run(self, names, converted, jobs):
        run = self.run_x(["-x", "1", "-r", "tree"] + jobs)
        self.assertEqual(run.lines, [
            left_line(n, "already 1 UTF-8") if n in converted
            else converted_line(n, "5" if int(n[-4:]) % 2 == 0 else "3", "1")
            for n in names], run)
        self.assertEqual(run.status, 0, run)
        for name in names:
            self.assertBytes(self.read(name), TEXT.encode(), name)

    def sigterm_while_held(self, jobs, waiters):
        """Starts a run over the tree while the test holds the lock of every
        file, so that the run waits at its first file (each worker at its
        own); then sends SIGTERM to the program and lets the files go."""
        names = self.make_tree()
        release, inodes = self.hold_locks(names)
        proc = self.start(["-x", "1", "-r", "tree"] + jobs)
        self.wait_until("the wait for the locks",
                        lambda: len(self.waiters(inodes)) >= waiters, proc)
        proc.send_signal(signal.SIGTERM)
        release()
        run = self.finish(proc)
        self.assertEqual(run.status, -signal.SIGTERM, run)
        self.assertEqual(self.kept_files(), [])
        return names, run

    def test_sigterm_in_the_middle_of_a_tree(self):
        for jobs in (["-j", "1"], []):
            with self.subTest(jobs=jobs):
                remove_tree(self.path("tree"))
                names, run = self.sigterm_while_held(jobs, 1)
                converted = self.check_whole(names, run.lines)
                if jobs:
                    # The file in hand is whole, and the run ended there.
                    self.assertIn("tree/0000", converted)
                    self.assertLess(len(converted), len(names))
                self.check_next_run(names, converted, jobs)

    def test_sigterm_ends_a_run_of_workers(self):
        # With workers (-j 2), SIGTERM sent to the program is passed on: the
        # workers end after the batch in hand instead of going on through
        # all theirs. Here both workers wait at their first file when the
        # signal comes.
        names, run = self.sigterm_while_held(["-j", "2"], 2)
        converted = self.check_whole(names, run.lines)
        self.assertLess(len(converted), len(names))

    def test_sigkill_after_a_cut(self):
        # The run stops right after its second file is cut, and is killed
        # there: the first file converted, the second empty, the others as
        # they were, each text kept with its note.
        names = [self.write("tree/f%d" % i, self.encode("5", TEXT))
                 for i in range(4)]
        before = self.snapshot(names)
        proc, pid = self.start_stopped(["-x", "1", "-j", "1", "-r", "tree"],
                                       "ftruncate", 2)
        self.assertEqual(self.read("tree/f1"), b"")
        os.kill(pid, signal.SIGKILL)
        proc.communicate(timeout=60)
        self.assertEqual(len(self.kept_files()), 8)
        run = self.run_x(["-x", "1", "-r", "tree"])
        told = run.err.splitlines()
        self.assertIn("qirva-detect: %s/tree/f1: finished the conversion an "
                      "interrupted run began" % self.dir, told, run)
        self.assertEqual(told[-1], summary(4, 2, 2, 0, 0).rstrip("\n"), run)
        self.assertEqual(run.lines, [left_line("tree/f0", "already 1 UTF-8"),
                                     left_line("tree/f1", "already 1 UTF-8"),
                                     converted_line("tree/f2", "5", "1"),
                                     converted_line("tree/f3", "5", "1")], run)
        self.assertEqual(run.status, 0, run)
        for name in names:
            self.assertConvertedInPlace(name, before[fs(name)], TEXT.encode())

    def kill_with_workers_waiting(self):
        """Starts a run of two workers over the tree while the test holds
        the lock of every file, and kills the program once each worker
        waits at its first file. Returns the files, the release of the
        locks, and the workers with the file each waits for, the one that
        waits at the first file of the walk first."""
        names = self.make_tree()
        release, inodes = self.hold_locks(names)
        proc = self.start(["-x", "1", "-r", "tree", "-j", "2"])
        self.wait_until("the wait for the locks",
                        lambda: len(self.waiters(inodes)) >= 2, proc)
        workers = sorted(self.waiters(inodes).items(), key=lambda w: w[1])
        proc.kill()
        proc.wait()
        return names, release, workers

    def wait_for_the_end(self, pids):
        self.wait_until("the end of the workers", lambda: all(
            process_state(p) in (None, "Z") for p in pids))

    def test_sigkill_with_workers(self):
        # The program is killed while its workers wait at their first file:
        # every file is whole, as it was or converted, and the next run
        # converts the rest.
        names, release, workers = self.kill_with_workers_waiting()
        release()
        self.wait_for_the_end([pid for pid, _ in workers])
        self.assertEqual(self.kept_files(), [])
        self.check_next_run(names, self.check_whole(names), ["-j", "2"])

    def test_workers_of_a_killed_program_end_after_their_batch(self):
        # A worker holds no reading end of another worker's pipe, so when
        # the program is killed, each worker's next line fails and it ends
        # after the batch in hand. Here the second worker waits at its
        # first file until the first has ended.
        names, release, workers = self.kill_with_workers_waiting()
        (first, _), (second, second_file) = workers
        release(but=[second_file])
        self.wait_for_the_end([first])
        release()
        self.wait_for_the_end([second])
        self.assertEqual(self.kept_files(), [])
        converted = self.check_whole(names)
        self.assertLess(len(converted), len(names))

    def note(self, kept, path, before, translation="01", text=TEXT):
        """Leaves a kept text and its note as an interrupted run leaves
        them: the text in UCS-2LE; the note with the translation, the size
        and modification time before, and the path from the root."""
        with open(os.path.join(self.dir, kept), "wb") as f:
            f.write(text.encode("utf-16-le"))
        with open(os.path.join(self.dir, kept + ".journal"), "wb") as f:
            f.write(b"qirva-detect journal 1\n%s\n%d %d %d\n%s" % (
                translation.encode(), before.st_size, before.st_mtime_ns // 10**9,
                before.st_mtime_ns % 10**9, self.path(path)))

    def test_interrupted_states_are_finished_first(self):
        cp1251 = self.encode("5", TEXT)
        utf8 = TEXT.encode()
        u_result = self.qirva("12u", SIGNS_TEXT.encode())
        # (what, the file's bytes after the interruption, the translation,
        # the text kept, the bytes once finished, whether a line tells)
        cases = [
            ("cut", b"", "01", TEXT, utf8, True),
            ("cut halfway", utf8[:101], "01", TEXT, utf8, True),
            ("written, times not yet back", utf8, "01", TEXT, utf8, True),
            ("cut, in mode u", u_result[:9], "02u", SIGNS_TEXT, u_result, True),
            ("not cut yet", None, "01", TEXT, utf8, False),
        ]
        for what, left, translation, text, finished, tells in cases:
            with self.subTest(state=what):
                name = self.write("tree/f", cp1251)
                before = os.stat(self.path(name))
                if left is not None:
                    with open(self.path(name), "wb") as f:
                        f.write(left)
                self.note("qirvaAbC123", name, before, translation, text)
                run = self.run_x(["-x", translation[1:], name])
                line = ("qirva-detect: %s: finished the conversion an "
                        "interrupted run began\n" % self.path(name).decode())
                self.assertEqual(run.err.startswith(line), tells, run)
                self.assertBytes(self.read(name), finished, what)
                self.assertEqual(run.status, 0, run)
                self.assertEqual(self.kept_files(), [])
                if left is not None:
                    self.assertEqual(os.stat(self.path(name)).st_mtime_ns,
                                     before.st_mtime_ns)

    def test_notes_that_cannot_be_followed(self):
        cp1251 = self.encode("5", TEXT)
        name = self.write("f", cp1251)
        before = os.stat(self.path(name))
        # A note whose text was never kept whole: the file was never cut.
        with open(os.path.join(self.dir, "qirvaNoText.journal"), "wb") as f:
            f.write(b"qirva-detect journal 1\n01\n%d 1 2\n%s"
                    % (before.st_size, self.path(name)))
        # Notes of no run's making: they are left, with a word.
        self.note("qirvaBadHed", name, before)
        with open(os.path.join(self.dir, "qirvaBadHed.journal"), "wb") as f:
            f.write(b"something else\n")
        self.note("qirvaShortN", name, before)
        with open(os.path.join(self.dir, "qirvaShortN.journal"), "wb") as f:
            f.write(b"qirva-detect journal 1\n01\n")
        # The intermediate file qirva keeps on a failure has no note: no
        # run of qirva-detect takes it.
        with open(os.path.join(self.dir, "qirvaNoNote"), "wb") as f:
            f.write(TEXT.encode("utf-16-le"))
        run = self.run_x(["-x", "1", name])
        self.assertEqual(run.err.splitlines()[:2], [
            "qirva-detect: the note qirvaBadHed.journal of an interrupted run "
            "cannot be read; it is left",
            "qirva-detect: the note qirvaShortN.journal of an interrupted run "
            "is cut short; it is left"], run)
        self.assertEqual(run.lines, [converted_line("f", "5", "1")], run)
        self.assertEqual(self.kept_files(), sorted([
            "qirvaBadHed", "qirvaBadHed.journal", "qirvaShortN",
            "qirvaShortN.journal", "qirvaNoNote"]))
        self.remove_kept_files()

    def test_preview_finishes_nothing(self):
        name = self.write("f", self.encode("5", TEXT))
        self.note("qirvaAbC123", name, os.stat(self.path(name)))
        with open(self.path(name), "wb") as f:
            f.write(b"")
        os.utime(self.path(name), ns=(ATIME_NS, MTIME_NS))
        kept = self.snapshot([os.path.join(self.dir, n) for n in self.kept_files()])
        before = self.snapshot([name])
        run = self.run_x(["-x", "1", "-n", name])
        self.assertEqual(run.lines, [left_line("f", "empty")], run)
        self.assertUntouched(before)
        self.assertUntouched(kept)
        self.remove_kept_files()

    def test_kept_texts_in_a_walk_are_not_converted(self):
        # A walk of the current directory leaves the texts kept there
        # (qirva's own after a failure, or one of an interrupted run whose
        # note could not be followed): converting the UCS-2 text to UTF-8
        # would make its advice ("translation 01 converts it") give nonsense.
        kept = TEXT.encode("utf-16-le")
        with open(os.path.join(self.dir, "qirvaAbC123"), "wb") as f:
            f.write(kept)
        self.write("a", self.encode("5", TEXT))
        self.run_x(["-x", "1", "-r", "."])
        with open(os.path.join(self.dir, "qirvaAbC123"), "rb") as f:
            now = f.read()
        self.remove_kept_files()
        self.assertBytes(now, kept, "the kept text")

    def test_a_damaged_note_does_not_end_every_run(self):
        # A note whose translation is no coding a conversion ends in
        # (damaged, or of no run's making) is told and left: it must not
        # end every run in its directory.
        name = self.write("f", self.encode("5", TEXT))
        for translation in ("0Z", "", "1", "5"):
            with self.subTest(translation=translation):
                other = self.write("g", self.encode("5", TEXT))
                self.note("qirvaAbC123", name, os.stat(self.path(name)),
                          translation)
                with open(self.path(name), "wb") as f:
                    f.write(b"")
                run = self.run_x(["-x", "1", other])
                self.remove_kept_files()
                self.assertEqual(run.lines, [converted_line(other, "5", "1")],
                                 run)
                self.assertBytes(self.read(other), TEXT.encode(), other)

    def test_a_file_written_since_the_interruption_is_not_overwritten(self):
        # The next run finishes a note only when the file holds a start of
        # the result: a file the user wrote anew after the interruption
        # (neither cut nor a start of the result) is not overwritten with
        # the old text.
        name = self.write("f", self.encode("5", TEXT))
        self.note("qirvaAbC123", name, os.stat(self.path(name)))
        new = OTHER_TEXT.encode()
        with open(self.path(name), "wb") as f:
            f.write(new)
        self.run_x(["-x", "1", name])
        self.remove_kept_files()
        self.assertBytes(self.read(name), new, "the file written anew")

    @posix_only("owner checks")
    def test_notes_of_another_user_are_not_followed(self):
        # A run takes only the notes of its own user: in a directory others
        # may write (/tmp), anyone could leave a note that names a file of
        # the user's and a text of theirs.
        if os.geteuid() != 0:
            self.skipTest("only root makes files of another user")
        victim = self.write("victim", b"the user's own file\n")
        before = os.stat(self.path(victim))
        with open(self.path(victim), "wb") as f:
            f.write(b"the user's own file, edited\n")
        self.note("qirvaEvil00", victim, before, text="чужой текст\n")
        for n in ("qirvaEvil00", "qirvaEvil00.journal"):
            os.chown(os.path.join(self.dir, n), NOBODY, NOBODY)
        self.write("f", self.encode("5", TEXT))
        self.run_x(["-x", "1", "f"])
        self.remove_kept_files()
        self.assertBytes(self.read(victim), b"the user's own file, edited\n",
                         "the user's file")

    @posix_only("Wine makes no symbolic links")
    def test_a_note_that_cannot_be_finished_fails_the_run(self):
        # When the next run cannot finish a file an interrupted run cut
        # (here the path is now a symbolic link), it says so, counts a
        # failure and ends with status 2: the file is still cut.
        self.write("target", b"")
        os.symlink("target", self.path("f"))
        self.note("qirvaAbC123", "f", os.stat(self.path("target")))
        self.write("g", self.encode("5", TEXT))
        run = self.run_x(["-x", "1", "g"])
        self.remove_kept_files()
        self.assertRegex(run.err, r"^qirva-detect: Can't open %s/f, which an "
                         r"interrupted run cut: .*; the text is kept in "
                         r"qirvaAbC123; translation 01 converts it\n"
                         % re.escape(self.dir))
        self.assertEqual(run.status, 2, run)


class PreviewAndCopyTest(ArchiveCase):
    def test_a_copy_onto_the_originals_touches_none(self):
        # -o naming the directory the files are in ("-o ." for "tree/...")
        # would rename each copy over its original: the originals stay.
        self.write("tree/a", self.encode("5", TEXT))
        os.link(self.path("tree/a"), self.path("tree/b"))
        before = self.snapshot(["tree/a", "tree/b"])
        self.run_x(["-x", "1", "-o", ".", "-r", "tree"])
        self.assertUntouched(before)

    def make_tree(self):
        files = {
            "tree/a-cp1251": self.encode("5", TEXT),
            "tree/b-garbled": self.qirva("51", TEXT.encode()),
            "tree/c-utf8": TEXT.encode(),
            "tree/d-ascii": ENGLISH,
            "tree/e-binary": BINARY,
            "tree/f-empty": b"",
            "tree/g-rich": RICH_TEXT.encode(),
            "tree/h-short": self.qirva("15", "да".encode()),
            "tree/sub/i-koi8": self.encode("2", TEXT),
            "tree/sub/j-866": self.encode("3", TEXT),
        }
        for name, data in files.items():
            self.write(name, data)
        os.link(self.path("tree/a-cp1251"), self.path("tree/sub/k-link"))
        # Wine follows a symbolic link: it would be a second name of c-utf8.
        if not WINDOWS:
            os.symlink("../c-utf8", self.path("tree/sub/l-sym"))
        return files

    def test_preview_changes_nothing(self):
        self.make_tree()
        names = self.all_files("tree")
        before = self.snapshot(names)
        preview = self.run_x(["-x", "2", "-r", "tree", "-n"])
        self.assertUntouched(before)
        self.assertEqual(preview.status, 1, preview)
        # The same lines as the conversion itself, each conversion marked.
        copy = self.path("copy")
        os.mkdir(copy)
        subprocess.run(["cp", "-a", self.path("tree"), copy], check=True)
        real = self.run_x(["-x", "2", "-r", "tree"], cwd=copy)
        marked = [line + " (not written: -n)" if " -> " in line else line
                  for line in real.lines]
        self.assertEqual(preview.lines, marked)
        self.assertEqual(preview.err, real.err.replace(" converted (",
                                                       " to convert ("))
        self.assertEqual(preview.status, real.status)
        # Reads take no access time where O_NOATIME applies: a read of the
        # test's own shows whether this file system would set one.
        with open(self.path("tree/a-cp1251"), "rb") as f:
            f.read()
        if os.stat(self.path("tree/a-cp1251")).st_atime_ns == ATIME_NS:
            self.skipTest("this file system sets no access time on a read")

    def test_copy_tree(self):
        files = self.make_tree()
        names = self.all_files("tree")
        before = self.snapshot(names)
        run = self.run_x(["-x", "1", "-r", "-o", "out", "tree"])
        self.assertUntouched(before, "source")
        self.assertEqual(run.status, 1, run)
        expected = {
            "tree/a-cp1251": TEXT.encode(),
            "tree/b-garbled": TEXT.encode(),
            "tree/sub/i-koi8": TEXT.encode(),
            "tree/sub/j-866": TEXT.encode(),
            # A hard link is a file of its own in a copy.
            "tree/sub/k-link": TEXT.encode(),
        }
        for name in files:
            expected.setdefault(name, files[name])
        # The symbolic link is not copied.
        self.assertEqual(self.all_files("out"), sorted(
            [b"out/tree", b"out/tree/sub"] + [fs("out/" + n) for n in expected]))
        for name, data in expected.items():
            with self.subTest(file=name):
                self.assertBytes(self.read("out/" + name), data, name)
                self.assertEqual(self.state("out/" + name).mtime, MTIME_NS)
        self.assertEqual(self.kept_files(self.path("out")), [])

    def test_copy_paths_drop_the_root_and_parents(self):
        self.write("tree/a", self.encode("5", TEXT))
        self.write("tree/sub/b", self.encode("2", TEXT))
        os.mkdir(self.path("cwd"))
        run = self.run_x(["-x", "1", "-o", "out", "../tree/a",
                          os.path.join(self.dir, "tree/sub/b")],
                         cwd=self.path("cwd"))
        self.assertEqual(run.status, 0, run)
        self.assertBytes(self.read("cwd/out/tree/a"), TEXT.encode(), "a")
        self.assertBytes(self.read("cwd/out" + self.dir + "/tree/sub/b"),
                         TEXT.encode(), "b")

    def test_two_files_of_one_path_under_the_copy(self):
        # "../tree/a" and "tree/a" are two files that would both go to
        # out/tree/a: the second fails instead of replacing the first.
        self.write("tree/a", self.encode("5", TEXT))
        self.write("cwd/tree/a", self.encode("2", OTHER_TEXT))
        run = self.run_x(["-x", "1", "-o", "out", "../tree/a", "tree/a"],
                         cwd=self.path("cwd"))
        copy = self.read("cwd/out/tree/a")
        self.assertTrue(copy == TEXT.encode() or run.status != 0, run)

    def test_a_copy_gives_no_one_new_rights(self):
        # A copy is owned by the one who runs, so it gets no set-user-ID or
        # set-group-ID bit: run by root, -o would otherwise turn another
        # user's set-user-ID program into one that runs as root.
        if os.geteuid() != 0:
            self.skipTest("only root makes copies owned by another user")
        self.write("tree/prog", BINARY)
        os.chown(self.path("tree/prog"), NOBODY, NOBODY)
        os.chmod(self.path("tree/prog"), 0o6755)
        self.run_x(["-x", "1", "-r", "-o", "out", "tree"])
        copy = os.stat(self.path("out/tree/prog"))
        if copy.st_uid != NOBODY:
            self.assertEqual(copy.st_mode & 0o6000, 0, oct(copy.st_mode))

    @posix_only("resource limits (ulimit -f)")
    def test_copy_with_a_failing_write(self):
        # The copy that does not fit fails; the originals stay as they are.
        self.write("tree/a", self.encode("5", TEXT[:100]))
        self.write("tree/b", self.encode("5", SIGNS_TEXT * 60))
        before = self.snapshot(["tree/a", "tree/b"])
        proc = subprocess.run(
            ["sh", "-c", 'ulimit -f 18 && exec "$0" "$@"', DETECT, "-x", "1",
             "-o", "out", "tree/a", "tree/b"], cwd=self.dir,
            capture_output=True)
        lines = proc.stdout.decode().splitlines()
        self.assertEqual(proc.returncode, 2, lines)
        self.assertEqual(lines[0], converted_line("tree/a", "5", "1"))
        self.assertRegex(lines[1], r"^tree/b: failed: Can't write out/tree/b: "
                         r"File too large$")
        self.assertUntouched(before)
        self.assertEqual(os.listdir(self.path("out/tree")), [b"a"],
                         "the copy that failed is not left")


@posix_only("names that are no UTF-8 or hold control bytes, which Windows "
            "names cannot")
class NamesTest(ArchiveCase):
    NAMES = [
        b"a\nb: 5 CP1251 -> 1 UTF-8",  # a forged line
        b"esc\x1b]0;x\x07",             # terminal controls
        b"del\x7f",
        b"\xff\xfe.txt",                # bytes of no form
        "файл".encode("cp1251"),        # a Russian name in CP1251
        "файл".encode("utf-8"),
        b"d\x01ir/x\x02y",              # a control byte in a directory too
    ]

    def make(self):
        cp1251 = self.encode("5", TEXT)
        names = [b"tree/" + n for n in self.NAMES]
        for name in names:
            self.write(name, cp1251)
        return sorted(names)

    def test_names_are_escaped_in_lines(self):
        names = self.make()
        proc = subprocess.run([DETECT, "-x", "1", "-r", "tree"], cwd=self.dir,
                              capture_output=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        lines = proc.stdout.split(b"\n")
        self.assertEqual(lines.pop(), b"")
        self.assertEqual(lines, [converted_line(n, "5", "1").encode(
            "utf-8", "surrogateescape") for n in names])
        for line in lines:
            self.assertFalse(re.search(rb"[\x00-\x1f\x7f]", line), line)
        for name in names:
            self.assertBytes(self.read(name), TEXT.encode(), repr(name))

    def test_json_names_are_reversible(self):
        names = self.make()
        proc = subprocess.run([DETECT, "-x", "1", "-r", "--json", "tree"],
                              cwd=self.dir, capture_output=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        lines = proc.stdout.splitlines()
        self.assertEqual(len(lines), len(names))
        for name, line in zip(names, lines):
            with self.subTest(name=name):
                self.assertFalse(re.search(rb"[\x00-\x1f\x7f]", line), line)
                obj = json.loads(line.decode("utf-8"))
                if "file_hex" in obj:
                    self.assertEqual(bytes.fromhex(obj["file_hex"]), name)
                    self.assertRaises(UnicodeDecodeError, name.decode, "utf-8")
                else:
                    self.assertEqual(obj["file"].encode("utf-8"), name)
                self.assertEqual(
                    {k: obj[k] for k in ("action", "from", "to", "repair",
                                         "undo", "written")},
                    {"action": "converted", "from": "5", "to": "1",
                     "repair": [], "undo": ["15"], "written": True})


class CommandLineTest(ArchiveCase):
    def make(self, names, coding="5"):
        data = self.encode(coding, TEXT)
        for name in names:
            self.write(name, data)

    def test_include_and_exclude_match_base_names(self):
        files = ["tree/a.txt", "tree/b.TXT", "tree/c.log", "tree/skip.txt",
                 "tree/sub/d.txt", "tree/sub/e.log", "tree/x.txt/f.log"]
        # (options and names, the files converted)
        cases = [
            (["--include", "*.txt", "-r", "tree"],
             ["tree/a.txt", "tree/skip.txt", "tree/sub/d.txt"]),
            (["--exclude", "*.txt", "-r", "tree"],
             ["tree/b.TXT", "tree/c.log", "tree/sub/e.log", "tree/x.txt/f.log"]),
            (["--include", "*.txt", "--exclude", "skip*", "-r", "tree"],
             ["tree/a.txt", "tree/sub/d.txt"]),
            (["--include", "*.txt", "--include", "*.log", "-r", "tree"],
             ["tree/a.txt", "tree/c.log", "tree/skip.txt", "tree/sub/d.txt",
              "tree/sub/e.log", "tree/x.txt/f.log"]),
            # Directories are walked whatever their names.
            (["--exclude", "sub", "--exclude", "x.txt", "-r", "tree"],
             ["tree/a.txt", "tree/b.TXT", "tree/c.log", "tree/skip.txt",
              "tree/sub/d.txt", "tree/sub/e.log", "tree/x.txt/f.log"]),
            # Files named are chosen the same way.
            (["--exclude", "*.log", "tree/c.log", "tree/a.txt"], ["tree/a.txt"]),
            (["--include", "*.log", "tree/a.txt"], []),
        ]
        for options, chosen in cases:
            with self.subTest(options=options):
                remove_tree(self.path("tree"))
                self.make(files)
                before = self.snapshot(files)
                run = self.run_x(["-x", "1", "-n"] + options)
                self.assertEqual(run.lines, [
                    converted_line(n, "5", "1", note=" (not written: -n)")
                    for n in chosen], run)
                self.assertEqual(run.status, 0, run)
                self.assertUntouched(before)

    def test_walk_order(self):
        # The arguments in their order; each directory in the byte order of
        # its names, what a directory holds where the directory's name sorts
        # (so "a/..." before "a-b", which a sort of whole paths would turn
        # round).
        expected = ["other", "tree/A", "tree/_", "tree/a/B", "tree/a/b/c",
                    "tree/a/z", "tree/a-b", "tree/a.txt", "tree/b",
                    "tree/\u0430"]
        self.make(sorted(expected, reverse=True))
        run = self.run_x(["-x", "1", "-r", "other", "tree"])
        self.assertEqual(run.lines, [converted_line(n, "5", "1") for n in expected],
                         run)
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                again = self.run_x(["-x", "1", "-r", "-j", jobs, "other", "tree"])
                self.assertEqual(again.lines, [left_line(n, "already 1 UTF-8")
                                               for n in expected])

    def test_jobs_give_the_same_lines_in_the_same_order(self):
        # Enough files for batches of several workers, of every kind of line.
        kinds = [self.encode("5", TEXT), self.qirva("51", TEXT.encode()),
                 TEXT.encode(), BINARY, self.encode("2", TEXT),
                 RICH_TEXT.encode()]
        files = {"t/%03d" % i: kinds[i % len(kinds)] for i in range(64)}
        runs = []
        for jobs in (["-j", "1"], ["-j", "4"], []):
            with self.subTest(jobs=jobs):
                top = os.path.join(self.dir, "j%d" % len(runs))
                for name, data in files.items():
                    self.write(os.path.join(top, name), data)
                run = self.run_x(["-x", "2", "-r", "t"] + jobs, cwd=top)
                converted = {n: self.read(os.path.join(top, n)) for n in files}
                runs.append((run.out, run.err, run.status, converted))
                self.assertEqual(runs[-1], runs[0])
        self.assertEqual(runs[0][2], 1)

    def test_exit_statuses_and_the_summary(self):
        self.make(["conv"])
        self.write("utf8", TEXT.encode())
        self.write("bin", BINARY)
        self.write("sub/x", TEXT.encode())
        # (names, status, lines, summary)
        cases = [
            (["conv"], 0, [converted_line("conv", "5", "1")],
             summary(1, 1, 0, 0, 0)),
            (["utf8", "conv"], 0, [left_line("utf8", "already 1 UTF-8"),
                                   left_line("conv", "already 1 UTF-8")],
             summary(2, 0, 2, 0, 0)),
            (["bin", "utf8"], 1, [left_line("bin", "? (not text)"),
                                  left_line("utf8", "already 1 UTF-8")],
             summary(2, 0, 1, 1, 0, reasons="1 not text")),
            (["missing", "bin"], 2,
             ["missing: failed: Can't read: " +
              reason("No such file or directory"),
              re.escape(left_line("bin", "? (not text)"))],
             summary(2, 0, 0, 1, 1, reasons="1 not text")),
            (["sub", "utf8"], 2,
             ["sub: failed: Is a directory (-r converts what it holds)",
              left_line("utf8", "already 1 UTF-8")],
             summary(2, 0, 1, 0, 1)),
        ]
        for names, status, lines, text in cases:
            with self.subTest(names=names):
                run = self.run_x(["-x", "1"] + names)
                # The lines of the case with a reason of the system's are
                # patterns.
                if names[0] == "missing":
                    self.assertEqual(len(run.lines), len(lines), run)
                    for got, pattern in zip(run.lines, lines):
                        self.assertRegex(got, "^%s$" % pattern)
                    lines = run.lines
                self.assertEqual((run.status, run.lines, run.err),
                                 (status, lines, text))

    def test_output_that_cannot_be_written(self):
        self.make(["a"])
        with open("/dev/full", "wb") as full:
            run = self.run_x(["-x", "1", "a"], stdout=full)
        self.assertEqual(run.status, 3, run)
        self.assertRegex(run.err, "^qirva-detect: Can't write standard output: "
                         "%s\n" % reason("No space left on device"))

    def test_usage_errors_touch_nothing(self):
        self.make(["a"])
        before = self.snapshot(["a"])
        rest = "; qirva-detect -x --help tells the usage\n"
        coding = ("-x takes a coding to convert into: 0 to 9, A to E or G, "
                  "with s or u after it for substitutions")
        # (arguments, message)
        cases = [
            (["-x"], coding),
            (["-x", "Z", "a"], coding),
            (["-x", "1x", "a"], coding),
            (["-x", "12", "a"], coding),
            (["-x", "1"], "-x converts the files named, and none were"),
            (["-x", "1", "-j", "0", "a"], "-j takes a number of files, 1 to 1024"),
            (["-x", "1", "-j", "2x", "a"], "-j takes a number of files, 1 to 1024"),
            (["-x", "1", "-"], "-x converts files, not standard input"),
            (["-x", "1", "-q", "a"], "Unknown option -q"),
            (["-x", "1", "a", "-o"], "-o takes a directory"),
            (["-x", "1", "a", "--exclude"], "--exclude takes a pattern"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                run = self.run_x(args)
                self.assertEqual((run.status, run.out, run.err),
                                 (2, "", "qirva-detect: " + message + rest))
                self.assertUntouched(before)

    def test_touch_gives_converted_files_the_time_of_the_conversion(self):
        self.make(["a"])
        self.write("b", TEXT.encode())
        left = self.snapshot(["b"])
        ino = self.state("a").ino
        start = time.time_ns() - 10**9
        run = self.run_x(["-x", "1", "--touch", "a", "b"])
        self.assertEqual(run.status, 0, run)
        after = self.state("a")
        self.assertBytes(after.data, TEXT.encode(), "a")
        self.assertEqual(after.ino, ino)
        self.assertGreater(after.mtime, start)
        self.assertUntouched(left)


@unittest.skipUnless(WINDOWS, "Windows only: what the Windows build does "
                     "under Wine")
class WindowsTest(ArchiveCase):
    def test_a_tree_of_russian_names_in_place(self):
        # The names go to the system as UTF-16 and come back from the walk
        # as UTF-8, in the byte order of their UTF-8; a second name of a
        # file is known by its file index; a file with the read-only
        # attribute is left.
        cp1251 = self.encode("5", TEXT)
        for name in ("tree/Письма/бабушке.txt", "tree/Письма/дедушке.txt",
                     "tree/опись.txt"):
            self.write(name, cp1251)
        os.link(self.path("tree/Письма/бабушке.txt"),
                self.path("tree/копия.txt"))
        os.chmod(self.path("tree/опись.txt"), 0o444)
        names = ["tree/Письма/бабушке.txt", "tree/Письма/дедушке.txt"]
        before = self.snapshot(names)
        left = self.snapshot(["tree/опись.txt"])
        run = self.run_x(["-x", "1", "-r", "tree"])
        self.assertEqual(run.lines, [
            converted_line(names[0], "5", "1"),
            converted_line(names[1], "5", "1"),
            left_line("tree/копия.txt", "the same file as %s (converted "
                      "once)" % names[0]),
            left_line("tree/опись.txt", "read-only")], run)
        self.assertEqual((run.status, run.err), (1, summary(
            4, 2, 1, 1, 0, reasons="1 read-only")), run)
        for name in names:
            self.assertConvertedInPlace(name, before[fs(name)], TEXT.encode())
        self.assertUntouched(left)

    def test_ctrl_c_ends_the_run_between_batches(self):
        # Wine hands SIGINT to the program as Ctrl-C: the run ends once the
        # batch in hand is whole and its lines and the summary are printed,
        # with the status of a process Ctrl-C ended (0xC000013A, of which
        # the exit status keeps the low byte); the next run converts the
        # rest.
        cp1251 = self.encode("5", TEXT)
        names = [self.write("tree/%04d" % i, cp1251, times=False)
                 for i in range(240)]
        proc = subprocess.Popen([DETECT, "-x", "1", "-j", "8", "-r", "tree"],
                                cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        deadline = time.monotonic() + 60
        while self.read(names[0]) != TEXT.encode():
            self.assertLess(time.monotonic(), deadline, "no file converted")
            time.sleep(0.001)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=120)
        run = Run(proc.returncode, out.decode(), err.decode())
        self.assertEqual(run.status, 0xC000013A & 0xFF, run)
        converted = {n for n in names if self.read(n) == TEXT.encode()}
        for name in names:
            self.assertIn(self.read(name), (cp1251, TEXT.encode()), name)
        self.assertEqual(run.lines, [converted_line(n, "5", "1")
                                     for n in sorted(converted)], run)
        self.assertLess(len(converted), len(names), run)
        self.assertEqual(run.err, summary(len(converted), len(converted), 0, 0,
                                          0), run)
        self.assertEqual(self.kept_files(), [])
        again = self.run_x(["-x", "1", "-r", "tree"])
        self.assertEqual(again.status, 0, again)
        for name in names:
            self.assertBytes(self.read(name), TEXT.encode(), name)


def main():
    global QIRVA, DETECT
    if len(sys.argv) < 3:
        sys.exit("usage: %s PATH_TO_QIRVA PATH_TO_QIRVA_DETECT [unittest args]"
                 % sys.argv[0])
    QIRVA = os.path.abspath(sys.argv.pop(1))
    DETECT = os.path.abspath(sys.argv.pop(1))
    unittest.main()


if __name__ == "__main__":
    main()
