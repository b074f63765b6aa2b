#!/usr/bin/env python3
"""End-to-end tests of qirva-detect: placement of a text in every source
coding, the repair of each kind of garbled text, the command line, the
inputs it cannot place or read, standard streams that fail or are closed,
the JSON lines, and the manual page against the program.

Run as `python3 detect_test.py PATH_TO_QIRVA PATH_TO_QIRVA_DETECT`. The
fixtures are made here with the built qirva from the UTF-8 texts below, so
that they are exactly what qirva itself writes.
"""

import json
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

import cli_support
import reference_model as model
import detect_shapes

QIRVA = None
DETECT = None

# Russian prose without yo and the hard sign, which some codings lack.
TEXT = (
    "Когда файл пришёл с другой машины, первым делом нужно понять, в какой "
    "кодировке он записан. Программа читает начало файла и сравнивает "
    "прочтения: настоящий русский текст выглядит естественно только в одной "
    "из них, а в остальных превращается в бессмысленный набор букв и знаков."
).replace("ё", "е")

# The same with the letters a few codings lack and signs of running text.
RICH_TEXT = ("Объём работ № 7 — съёмка «Заря», подъезд и разъезд; "
             "ЁЛКИ и ёжики. " + TEXT)

# Menu paths with arrows, which Alternative has and Modified Alternative
# reads as division signs, CP866 as a short u.
ARROW_TEXT = ("Выберите в меню Действия \u2192 Пометить обновляемые, затем Пакет "
              "\u2192 Установить, и программа перейдёт к окну просмотра.")

# Clean text in capitals with signs before words and units.
CAPITALS_WITH_SIGNS = ("«ПАКЕТЫ» № 7 ХРАНИТЬ ПРИ 20 °С, «ТАК» И «ЭТО» ±2 °С. "
                       "ТАК МОЖНО ПРОВЕРИТЬ ВСЕ ФАЙЛЫ АРХИВА И ОБНОВИТЬ ИХ.")

# The codings by their letters, as the reference model has them.
SOURCE_CODINGS = "".join(model.coding_letter(n) for n in model.SOURCE_CODINGS)
SINGLE_BYTE = "".join(model.coding_letter(n)
                      for n in model.SINGLE_BYTE_CODINGS)
LABELS = model.LABELS

LINE = re.compile(r"^(?P<name>.*?): (?P<letter>[0-9A-Z?])(?P<rest>.*)$")
SAME = re.compile(r"\(reads the same as ((?:[0-9A-Z] ?)+)\)")
REPAIR = re.compile(r"; repair: ([0-9A-Z]{2})(?: ([0-9A-Z]{2}))?$")


class Answer:
    def __init__(self, line):
        m = LINE.match(line)
        if not m:
            raise AssertionError("not a result line: %r" % line)
        self.line = line
        self.name = m.group("name")
        self.letter = m.group("letter")
        rest = m.group("rest")
        same = SAME.search(rest)
        self.same = same.group(1).split() if same else []
        repair = REPAIR.search(rest)
        self.repair = [t for t in repair.groups() if t] if repair else []

    def names(self, coding):
        """Whether the answer is coding, or says it reads the same."""
        return self.letter == coding or coding in self.same


class DetectTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qirva-detect-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def qirva(self, translation, data):
        """Converts data with qirva; None when qirva reports a loss."""
        proc = subprocess.run([QIRVA, translation], input=data, cwd=self.dir,
                              capture_output=True, check=True)
        return None if proc.stderr else proc.stdout

    def encode(self, coding, text):
        data = self.qirva("1" + coding, text.encode("utf-8"))
        self.assertIsNotNone(data, "the fixture text fits coding " + coding)
        return data

    def detect(self, args, stdin=b""):
        proc = subprocess.run([DETECT] + list(args), input=stdin, cwd=self.dir,
                              capture_output=True)
        return (proc.returncode, proc.stdout.decode("utf-8"),
                proc.stderr.decode("utf-8"))

    def answers(self, names, status=0):
        got, out, err = self.detect(names)
        self.assertEqual((got, err), (status, ""), out)
        lines = out.splitlines()
        self.assertEqual(len(lines), len(names), out)
        return [Answer(line) for line in lines]

    def apply(self, repair, data):
        for translation in repair:
            data = subprocess.run([QIRVA, translation], input=data,
                                  cwd=self.dir, capture_output=True,
                                  check=True).stdout
        return data


class PlacementTest(DetectTestCase):
    def test_every_source_coding_at_several_lengths(self):
        # Whole text, and cuts of it: a short prefix is harder.
        cases = []
        for coding in SOURCE_CODINGS:
            for text in (TEXT, TEXT[:40], RICH_TEXT if coding in "0156G"
                         else TEXT[:120]):
                name = "%s-%d" % (coding, len(cases))
                cases.append((name, coding, self.write(name,
                                                       self.encode(coding, text))))
        answers = self.answers([path for _, _, path in cases])
        for (name, coding, path), answer in zip(cases, answers):
            with self.subTest(fixture=name):
                self.assertEqual(answer.name, path)
                self.assertTrue(answer.names(coding), answer.line)
                self.assertEqual(answer.repair, [], answer.line)
                label = LABELS[answer.letter]
                self.assertIn(": %s %s" % (answer.letter, label), answer.line)

    def test_codings_that_read_a_text_the_same_are_listed(self):
        # Without yo, hard sign and the signs of the last rows, CP866 and
        # the two Alternative codings read Russian letters alike.
        path = self.write("866", self.encode("3", TEXT))
        [answer] = self.answers([path])
        self.assertEqual(sorted([answer.letter] + answer.same), ["3", "7", "8"],
                         answer.line)
        # The same letters in ISO 8859-5 and Main, and in KOI8-R and Koi-8.
        for coding, group in (("4", ["4", "9"]), ("2", ["2", "B"])):
            [answer] = self.answers([self.write(coding,
                                                self.encode(coding, TEXT))])
            self.assertEqual(sorted([answer.letter] + answer.same), group,
                             answer.line)

    def test_hard_short_texts(self):
        # Short texts that a near coding reads almost as well, with the
        # answer.
        cases = [
            # CP1251 and Mac Cyrillic share the small letters but ya; a
            # capital at a word start tells them apart.
            ("5", "Иногда бывает трудно"),
            ("6", "Иногда бывает трудно"),
            ("5", "моя семья"),
            ("6", "моя семья"),
            # Capitals only: KOI8-R capitals are CP1251 small letters.
            ("2", "ПРИВЕТ, МИР"),
            ("5", "ПРИВЕТ, МИР"),
            # The capitals of Bulgarian MIC are CP866's letters too.
            ("A", "съешь же этих мягких булок"),
            ("3", "съешь же этих мягких булок"),
            # Seven-bit codings on short texts.
            ("C", "привет, как дела"),
            ("D", "щука и шапка"),
            ("E", "щука и шапка"),
            # Alternative and Modified Alternative differ in the arrow alone.
            ("8", ARROW_TEXT),
            # UTF-16 without a byte-order mark, both byte orders.
            ("0", "да"),
            ("G", "да"),
        ]
        names = []
        for i, (coding, text) in enumerate(cases):
            names.append(self.write("hard%d" % i, self.encode(coding, text)))
        for (coding, text), answer in zip(cases, self.answers(names)):
            with self.subTest(coding=coding, text=text):
                self.assertTrue(answer.names(coding), answer.line)

    def test_ascii_text_is_utf8_with_a_note(self):
        english = (b"The quick brown fox jumps over the lazy dog. This file "
                   b"is plain English text, which no seven-bit coding reads "
                   b"as Russian.\n")
        [answer] = self.answers([self.write("english", english)])
        self.assertEqual(answer.line,
                         self.path("english") + ": 1 UTF-8 (plain ASCII)")

    def test_cyrillic_after_megabytes_of_ascii(self):
        # The first megabytes say nothing; the text later places the file.
        ascii_part = b"plain ASCII line of a log file, nothing else\n" * 250000
        for coding in "52":
            data = ascii_part + self.encode(coding, TEXT) + b"\n"
            path = self.write("late" + coding, data)
            [answer] = self.answers([path])
            self.assertTrue(answer.names(coding), answer.line)
            # And through standard input, which cannot be sampled.
            got, out, err = self.detect([], stdin=data)
            self.assertEqual((got, err), (0, ""))
            self.assertTrue(Answer(out.rstrip("\n")).names(coding), out)

    def test_one_line_of_cyrillic_at_the_end_of_a_long_file(self):
        # Past the part read whole, only samples are read: the last one must
        # reach the file's last byte, where a short line appended to an
        # ASCII log sits (a line shorter than the gap between the last
        # sample and the end would go unseen).
        ascii_part = b"plain ASCII line of a log file, nothing else\n" * 250001
        data = ascii_part + self.encode("2", TEXT[:60]) + b"\n"
        [answer] = self.answers([self.write("tail", data)])
        self.assertTrue(answer.names("2"), answer.line)


class RepairTest(DetectTestCase):
    def check_chain(self, what, original, garbled):
        """garbled is original after the wrong conversions; checks that the
        repair qirva-detect suggests gives original back."""
        path = self.write("garbled", garbled)
        [answer] = self.answers([path])
        if garbled == original:
            self.assertEqual(answer.repair, [], "%s: %s" % (what, answer.line))
            return
        self.assertTrue(answer.repair, "%s: %s" % (what, answer.line))
        self.assertEqual(self.apply(answer.repair, garbled), original,
                         "%s: %s" % (what, answer.line))

    def garble(self, steps, data):
        for translation in steps:
            data = self.qirva(translation, data)
            if data is None:
                return None
        return data

    def test_utf8_read_as_a_single_byte_coding(self):
        original = TEXT.encode("utf-8")
        for wrong in SINGLE_BYTE:
            with self.subTest(read_as=wrong):
                garbled = self.garble([wrong + "1"], original)
                self.check_chain("UTF-8 read as " + wrong, original, garbled)

    def test_single_byte_coding_read_as_another(self):
        original = TEXT.encode("utf-8")
        for right in SINGLE_BYTE:
            for wrong in SINGLE_BYTE:
                if wrong == right:
                    continue
                for saved in ("1", right):
                    with self.subTest(coding=right, read_as=wrong, saved=saved):
                        garbled = self.garble(["1" + right, wrong + saved],
                                              original)
                        if garbled is None:
                            continue  # the wrong coding lost a character
                        if saved == right and garbled == self.encode(right, TEXT):
                            self.check_chain("no change", garbled, garbled)
                            continue
                        self.check_chain("%s read as %s, saved as %s"
                                         % (right, wrong, saved), original,
                                         garbled)

    def test_small_letters_garbled_as_capitals_are_left_as_capitals(self):
        # Small letters in Main read as CP1251 and saved in Main are, byte for
        # byte, the same text in capitals in CP1251: clean text, never
        # repaired into small letters.
        small = TEXT.lower()
        garbled = self.garble(["19", "59"], small.encode("utf-8"))
        self.assertEqual(self.qirva("51", garbled),
                         small.upper().encode("utf-8"))
        self.check_chain("capitals", garbled, garbled)

    def test_capitals_that_are_small_letters_garbled_are_repaired(self):
        # ISO 8859-5 read as CP1251 and saved in ISO 8859-5: the small
        # letters read as capitals in CP1251, and the capitals as signs and
        # other letters before the rest of their words. Those words tell the
        # text from clean text in capitals.
        original = ("Все файлы с доступными обновлениями. Так можно, например,"
                    " проверить архив. Это удобно.").encode("utf-8")
        garbled = self.garble(["14", "54"], original)
        self.assertEqual(self.qirva("51", garbled).decode("utf-8"),
                         "\u00a6СЕ ФАЙЛЫ С ДОСТУПНЫМИ ОБНОВЛЕНИЯМИ. \u0406АК "
                         "МОЖНО, НАПРИМЕР, ПРОВЕРИТЬ АРХИВ. \u0405ТО УДОБНО.")
        self.check_chain("capitals garbled", original, garbled)

    def test_alternative_with_arrows_read_as_another(self):
        # Only the arrows tell Alternative from Modified Alternative: the
        # repair must end in Alternative, whose arrows they are.
        original = ARROW_TEXT.encode("utf-8")
        for wrong, saved in (("3", "1"), ("9", "1"), ("9", "8")):
            with self.subTest(read_as=wrong, saved=saved):
                garbled = self.garble(["18", wrong + saved], original)
                self.check_chain("Alternative read as %s, saved as %s"
                                 % (wrong, saved), original, garbled)

    def test_utf8_read_as_cp1251_twice(self):
        # No capital I and no small m: the UTF-8 of their first misreading
        # holds byte 0x98, which CP1251 lacks, so nothing could undo it.
        original = ("Когда файл пришел с другой стороны, нужно понять, в "
                    "какой кодировке он записан, и только после этого "
                    "читать его.").encode("utf-8")
        garbled = self.garble(["51", "51"], original)
        self.check_chain("UTF-8 read as CP1251 twice", original, garbled)

    def test_clean_text_is_never_repaired(self):
        names = []
        for coding in SOURCE_CODINGS:
            # Capitals too: in some codings they are small letters garbled.
            for text in (TEXT, TEXT[:50], TEXT[:90].upper()):
                names.append(self.write("clean%s%d" % (coding, len(text)),
                                        self.encode(coding, text)))
            # Capitals after signs that start a word or stand before a unit.
            signs = self.qirva("1" + coding, CAPITALS_WITH_SIGNS.encode("utf-8"))
            if signs is not None:
                names.append(self.write("signs" + coding, signs))
        for answer in self.answers(names):
            self.assertEqual(answer.repair, [], answer.line)


# Lines of the other Cyrillic languages, to stand among Russian text.
OTHER_CYRILLIC_LINES = [
    "Їхав козак за Дунай, сказав дівчині: прощай!",
    "Ґанок і їжак, єдність і щастя — це наша мова.",
    "Беларуская мова мае літару ў, і яе ведае кожны школьнік.",
    "Днес времето е хубаво и ще отидем на разходка в парка.",
    "Ђаци су у суботу ишли у шуму и видели јелена и лисицу.",
    "Утре ќе одиме во Охрид, а потоа ќе се вратиме во Скопје.",
]

# A DOS screen: a frame of box drawing, CR LF line ends and a final ^Z.
DOS_SCREEN = ("╔════════════════════════════════════════╗\r\n"
              "║ ОТЧЁТ ЗА 1994 ГОД                      ║\r\n"
              "╚════════════════════════════════════════╝\r\n"
              "░▒▓ ТЕМПЕРАТУРА В ЗАЛЕ: 18°, ВЛАЖНОСТЬ 60% ▓▒░\r\n"
              "■ Пункт первый: проверить питание.\r\n" + TEXT + "\r\n")


class RepairNeedsProofTest(DetectTestCase):
    """Garbling is a claim that needs proof: text that only looks strange
    to a model of Russian gets no repair."""

    def assert_no_repair(self, cases):
        # Which coding each is placed in is the detector's own matter; here
        # only that none gets a repair, placed or not ("?", status 1).
        names = [self.write("case%d" % i, data)
                 for i, (_, data) in enumerate(cases)]
        got, out, err = self.detect(names)
        self.assertIn(got, (0, 1), out)
        self.assertEqual(err, "")
        lines = out.splitlines()
        self.assertEqual(len(lines), len(names), out)
        for (why, _), line in zip(cases, lines):
            with self.subTest(case=why):
                self.assertEqual(Answer(line).repair, [], line)

    def test_short_words(self):
        # A dear first letter: a chain that makes Ёлка Элка, or Я с, is no
        # repair.
        cases = []
        for word in ("Ёлка", "Я", "Юг", "Шкаф", "Щука и ёж", "Съезд"):
            cases.append((word + " in UTF-8", (word + "\n").encode("utf-8")))
            for coding in "235":
                data = self.qirva("1" + coding, (word + "\n").encode("utf-8"))
                cases.append(("%s in %s" % (word, coding), data))
        self.assert_no_repair(cases)

    def test_cp866_box_drawing_crlf_and_ctrl_z(self):
        data = self.encode("3", DOS_SCREEN) + b"\x1a"
        self.assert_no_repair([("DOS screen", data)])

    def test_a_line_of_another_cyrillic_language(self):
        cases = []
        for i, line in enumerate(OTHER_CYRILLIC_LINES):
            text = TEXT + "\n" + line + "\n" + TEXT[:120] + "\n"
            for coding in "15":
                cases.append(("line %d in %s" % (i, coding),
                              self.encode(coding, text)))
        self.assert_no_repair(cases)

    def test_capitals(self):
        cases = []
        # Cut inside a word after a hard sign, which KOI8-R keeps among its
        # box pieces: a chain through Koi-8 turns it into cheaper small
        # letters, which is no repair.
        cut = "СОБРАНИЕ ЖИЛЬЦОВ НАЗНАЧИЛИ НА ЧЕТВЕРГ. ОБСУЖДАЛИ РЕМОНТ ПОДЪ"
        for coding in "1235":
            for i, text in enumerate((TEXT.upper(), TEXT[:60].upper(),
                                      CAPITALS_WITH_SIGNS, cut)):
                data = self.qirva("1" + coding, (text + "\n").encode("utf-8"))
                if data is not None:  # KOI8-R lacks the signs
                    cases.append(("capitals %d in %s" % (i, coding), data))
        self.assert_no_repair(cases)

    def test_garbled_text_with_a_line_of_ukrainian_is_repaired(self):
        # The Ukrainian letters are text, the marks of the misreading are
        # not: the repair gives the whole text back.
        original = (TEXT + "\n" + OTHER_CYRILLIC_LINES[0] + "\n").encode("utf-8")
        for wrong in "25":
            with self.subTest(read_as=wrong):
                garbled = self.qirva(wrong + "1", original)
                [answer] = self.answers([self.write("garbled" + wrong,
                                                    garbled)])
                self.assertTrue(answer.repair, answer.line)
                self.assertEqual(self.apply(answer.repair, garbled), original,
                                 answer.line)


class CommandLineTest(DetectTestCase):
    def test_help_and_version(self):
        got, out, err = self.detect(["--help"])
        self.assertEqual((got, err), (0, ""))
        self.assertTrue(out.startswith(
            "USAGE: qirva-detect [-v] [--json] [FILE...]\n"))
        got, out, err = self.detect(["--version"])
        self.assertEqual((got, out, err), (0, "qirva-detect V%s\n" % cli_support.VERSION, ""))

    def test_standard_input(self):
        data = self.encode("5", TEXT)
        for args in ([], ["-"]):
            got, out, err = self.detect(args, stdin=data)
            self.assertEqual((got, out, err),
                             (0, "-: 5 CP1251 (Microsoft Windows)\n", ""))

    def test_verbose_lists_the_next_candidates_indented(self):
        got, out, err = self.detect(["-v", "-"], stdin=self.encode("2", TEXT))
        self.assertEqual((got, err), (0, ""))
        lines = out.splitlines()
        self.assertTrue(lines[0].startswith("-: 2 Koi8-r"), out)
        self.assertGreater(len(lines), 3, out)
        for line in lines[1:-1]:
            self.assertRegex(line, r"^  [0-9A-Z] .+: [0-9.]+ bits, "
                                   r"[0-9.]+ a character$")
        self.assertRegex(lines[-1], r"^  margin: [0-9]+\.[0-9] bits$")

    def test_unknown_option(self):
        got, out, err = self.detect(["-q"])
        self.assertEqual(got, 2)
        self.assertEqual(out, "")
        self.assertIn("-q", err)


class BadInputTest(DetectTestCase):
    def test_inputs_that_fit_no_coding(self):
        binary = bytes(range(256)) * 8
        for name, data in (("empty", b""), ("binary", binary),
                           ("zeros", b"\0" * 1000)):
            with self.subTest(input=name):
                path = self.write(name, data)
                got, out, err = self.detect([path])
                self.assertEqual((got, out, err), (1, path + ": ?\n", ""))

    @cli_support.posix_only("Windows names hold no control characters")
    def test_control_bytes_in_names_are_escaped(self):
        # A name must not forge a line of its own or drive the terminal.
        path = self.write("a\nb: 5 CP1251\x1b]0;x\x07", b"")
        shown = path.replace("\n", "\\x0a").replace("\x1b", "\\x1b") \
            .replace("\x07", "\\x07")
        got, out, err = self.detect([path, path + "-missing"])
        self.assertEqual(got, 2)
        self.assertEqual(out, shown + ": ?\n")
        self.assertEqual(err, "qirva-detect: Can't read %s-missing: No such "
                         "file or directory\n" % shown)

    @cli_support.posix_only("glibc's reason texts")
    def test_a_directory(self):
        got, out, err = self.detect([self.dir])
        self.assertEqual((got, out), (2, ""))
        self.assertEqual(err, "qirva-detect: Can't read %s: Is a directory\n"
                         % self.dir)

    def test_an_unreadable_file(self):
        if os.geteuid() == 0:
            # Root reads any file; reading this one fails at the first byte.
            path = "/proc/self/mem"
        else:
            path = self.write("secret", self.encode("5", TEXT))
            os.chmod(path, 0)
        got, out, err = self.detect([path])
        self.assertEqual((got, out), (2, ""))
        self.assertRegex(err, r"^qirva-detect: Can't read %s: [^\n]+\n$"
                         % re.escape(path))

    def test_a_file_that_stops_inside_a_utf8_form(self):
        data = TEXT.encode("utf-8")
        path = self.write("cut", data[:-1])
        [answer] = self.answers([path])
        self.assertEqual(answer.letter, "1", answer.line)

    @cli_support.posix_only("glibc's reason texts")
    def test_one_of_two_files_missing(self):
        good = self.write("good", self.encode("5", TEXT))
        missing = self.path("missing")
        got, out, err = self.detect([missing, good])
        self.assertEqual(got, 2)
        self.assertEqual(out, good + ": 5 CP1251 (Microsoft Windows)\n")
        self.assertEqual(err, "qirva-detect: Can't read %s: No such file or "
                         "directory\n" % missing)

    @cli_support.posix_only("descriptors handed down by the shell")
    def test_one_descriptor_beside_the_standard_ones_is_enough(self):
        # The candidates are decoded in memory: placing a file takes the
        # descriptor of the file alone.
        def limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (4, 4))
        path = self.write("text", self.encode("5", TEXT))
        proc = subprocess.run([DETECT, path], cwd=self.dir, capture_output=True,
                              preexec_fn=limit)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertEqual(proc.stdout.decode(),
                         path + ": 5 CP1251 (Microsoft Windows)\n")

    def test_unplaced_and_unreadable_together_give_two(self):
        empty = self.write("empty", b"")
        got, out, err = self.detect([empty, self.path("missing")])
        self.assertEqual((got, out), (2, empty + ": ?\n"))


def closing(fd):
    """A preexec_fn that closes a standard descriptor of the child."""
    return lambda: os.close(fd)


class StandardStreamsTest(DetectTestCase):
    """Standard output that cannot be written and standard descriptors that
    are closed."""

    def run_raw(self, args, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                preexec_fn=None):
        proc = subprocess.run([DETECT] + list(args), stdin=stdin,
                              stdout=stdout, stderr=subprocess.PIPE,
                              cwd=self.dir, preexec_fn=preexec_fn)
        return proc.returncode, proc.stdout, proc.stderr.decode("utf-8")

    @cli_support.posix_only("/dev/full and glibc's reason texts")
    def test_output_that_cannot_be_written(self):
        good = self.write("good", self.encode("5", TEXT))
        outputs = [
            ("a full device", "/dev/full", None, "No space left on device"),
            # Closed: the program must not write its lines into a file it
            # opened on descriptor 1.
            ("closed", os.devnull, closing(1), "Bad file descriptor"),
        ]
        arguments = [[good], ["--json", good], ["-v", good, good], ["--help"],
                     ["--version"]]
        for what, device, preexec, reason in outputs:
            for args in arguments:
                with self.subTest(output=what, args=args), \
                        open(device, "wb") as out:
                    got, _, err = self.run_raw(args, stdout=out,
                                               preexec_fn=preexec)
                    self.assertEqual((got, err), (
                        3, "qirva-detect: Can't write standard output: %s\n"
                        % reason))

    @cli_support.posix_only("glibc's reason texts")
    def test_a_reader_that_went_away_stops_the_run(self):
        # As in "qirva-detect FILES | head -c1" with SIGPIPE ignored: the
        # first write fails, the message comes once and no further file is
        # read.
        good = self.write("good", self.encode("5", TEXT))
        read_end, write_end = os.pipe()
        os.close(read_end)

        def ignore_sigpipe():
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)
        try:
            got, _, err = self.run_raw([good] * 50 + [self.path("missing")],
                                       stdout=write_end,
                                       preexec_fn=ignore_sigpipe)
        finally:
            os.close(write_end)
        self.assertEqual((got, err), (
            3, "qirva-detect: Can't write standard output: Broken pipe\n"))

    @cli_support.posix_only("glibc's reason texts")
    def test_read_error_then_write_error(self):
        # Both messages, in their order; the output's status wins.
        good = self.write("good", self.encode("5", TEXT))
        missing = self.path("missing")
        with open("/dev/full", "wb") as out:
            got, _, err = self.run_raw([missing, good], stdout=out)
        self.assertEqual(got, 3)
        self.assertEqual(err, "qirva-detect: Can't read %s: No such file or "
                         "directory\nqirva-detect: Can't write standard "
                         "output: No space left on device\n" % missing)

    @cli_support.posix_only("closed descriptors and glibc's reason texts")
    def test_closed_standard_input(self):
        message = "qirva-detect: Can't read -: Bad file descriptor\n"
        for args in ([], ["-"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_raw(args, preexec_fn=closing(0)),
                                 (2, b"", message))
        got, out, err = self.run_raw(["--json", "-"], preexec_fn=closing(0))
        self.assertEqual((got, err), (2, message))
        self.assertEqual(json.loads(out), {"file": "-", "kind": "error",
                                           "reason": "Bad file descriptor"})
        # A named file before it is placed as ever.
        good = self.write("good", self.encode("5", TEXT))
        got, out, err = self.run_raw([good, "-"], preexec_fn=closing(0))
        self.assertEqual((got, out, err),
                         (2, (good + ": 5 CP1251 (Microsoft Windows)\n")
                          .encode(), message))


class UnknownOptionTest(DetectTestCase):
    def test_the_option_is_escaped_as_names_are(self):
        cases = [
            ("-q", "-q"),
            # A line feed would start a forged message of its own.
            ("-q\nqirva-detect: forged", "-q\\x0aqirva-detect: forged"),
            ("--\x1b]0;title\x07", "--\\x1b]0;title\\x07"),
            ("--jsonx", "--jsonx"),
        ]
        for option, shown in cases:
            with self.subTest(option=option):
                got, out, err = self.detect([option])
                self.assertEqual((got, out), (2, ""))
                self.assertEqual(err, "qirva-detect: Unknown option %s; "
                                 "qirva-detect --help tells the usage\n"
                                 % shown)


UNCLEAR = re.compile(r"\(unclear: ((?:[0-9A-G] ?)+)\)")
CANDIDATE = re.compile(r"^  ([0-9A-G]) (.+): ([0-9.]+) bits, ([0-9.]+) a "
                       r"character$")
# The members of an object in their order; the first and the last are
# there only for some names and with -v.
JSON_MEMBERS = ["file", "file_hex", "kind", "coding", "label", "same",
                "unclear", "margin", "repair", "candidates", "parts"]
MEMBERS = set(JSON_MEMBERS) - {"file_hex", "candidates", "parts"}


class JsonTest(DetectTestCase):
    """--json: one object a line, holding what the text line says."""

    def json_lines(self, args, status=None, stdin=b""):
        got, out, err = self.detect(["--json"] + list(args), stdin=stdin)
        if status is not None:
            self.assertEqual(got, status, err)
        return [json.loads(line) for line in out.splitlines()], err

    def fixtures(self):
        names = []
        for coding in SOURCE_CODINGS:
            names.append(self.write("c" + coding, self.encode(coding, TEXT)))
        names.append(self.write("garbled", self.qirva(
            "51", TEXT.encode("utf-8"))))
        names.append(self.write("english", b"Plain English, nothing else.\n"))
        names.append(self.write("empty", b""))
        return names

    def test_each_line_holds_what_the_text_line_says(self):
        names = self.fixtures()
        for verbose in ([], ["-v"]):
            with self.subTest(verbose=verbose):
                got, out, err = self.detect(verbose + names)
                self.assertEqual((got, err), (1, ""))
                objects, err = self.json_lines(verbose + names, status=1)
                self.assertEqual(err, "")
                self.assertEqual(len(objects), len(names))
                blocks = re.split(r"\n(?! )", out.rstrip("\n"))
                self.assertEqual(len(blocks), len(names), out)
                for name, block, obj in zip(names, blocks, objects):
                    self.check_agrees(name, block.split("\n"), obj,
                                      bool(verbose))
        # Every kind but error is among the fixtures.
        kinds = {obj["kind"] for obj in objects}
        self.assertEqual(kinds, {"placed", "ascii", "unknown"})

    def check_agrees(self, name, lines, obj, verbose):
        answer = Answer(lines[0])
        self.assertEqual(set(obj), MEMBERS | ({"candidates"} if verbose
                                              else set()), obj)
        self.assertEqual(list(obj), [m for m in JSON_MEMBERS if m in obj])
        self.assertEqual(obj["file"], name)
        if answer.letter == "?":
            self.assertEqual((obj["kind"], obj["coding"], obj["label"]),
                             ("unknown", None, None))
        else:
            kind = "ascii" if lines[0].endswith("(plain ASCII)") else "placed"
            self.assertEqual(obj["kind"], kind)
            self.assertEqual(obj["coding"], answer.letter)
            self.assertEqual(obj["label"], LABELS[answer.letter])
        self.assertEqual(obj["same"], answer.same)
        unclear = UNCLEAR.search(lines[0])
        self.assertEqual(obj["unclear"],
                         unclear.group(1).split() if unclear else [])
        self.assertEqual(obj["repair"], answer.repair)
        self.assertIsInstance(obj["margin"], float)
        if not verbose:
            self.assertEqual(len(lines), 1)
            return
        shown = lines[1:]
        if shown and shown[-1].startswith("  margin: "):
            self.assertEqual(shown.pop(), "  margin: %.1f bits"
                             % obj["margin"])
        self.assertEqual(
            shown, ["  %s %s: %.1f bits, %.2f a character"
                    % (c["coding"], c["label"], c["bits"],
                       c["bits_per_character"]) for c in obj["candidates"]])
        for c in obj["candidates"]:
            self.assertEqual(c["label"], LABELS[c["coding"]])

    def test_a_repair_is_a_list_of_translations(self):
        path = self.write("garbled", self.qirva("51", TEXT.encode("utf-8")))
        [obj], _ = self.json_lines([path], status=0)
        self.assertEqual((obj["kind"], obj["coding"], obj["repair"]),
                         ("placed", "1", ["15"]))
        with open(path, "rb") as f:
            garbled = f.read()
        self.assertEqual(self.apply(obj["repair"], garbled),
                         TEXT.encode("utf-8"))

    @cli_support.posix_only("glibc's reason texts")
    def test_read_errors_give_a_line_too(self):
        # A script sees every file; the messages are those of the text mode.
        good = self.write("good", self.encode("5", TEXT))
        missing = self.path("missing")
        names = [missing, self.dir, good]
        _, _, text_err = self.detect(names)
        objects, err = self.json_lines(names, status=2)
        self.assertEqual(err, text_err)
        self.assertEqual(objects[:2], [
            {"file": missing, "kind": "error",
             "reason": "No such file or directory"},
            {"file": self.dir, "kind": "error", "reason": "Is a directory"}])
        self.assertEqual((objects[2]["file"], objects[2]["coding"]),
                         (good, "5"))

    def test_standard_input_is_named_dash(self):
        objects, _ = self.json_lines(["-v"], status=0,
                                     stdin=self.encode("2", TEXT))
        self.assertEqual([(o["file"], o["coding"]) for o in objects],
                         [("-", "2")])
        self.assertEqual(objects[0]["candidates"][0]["coding"], "2")

    @cli_support.posix_only("names that are not UTF-8")
    def test_names_are_kept_reversible(self):
        names = [
            "файл".encode("utf-8"),
            b"caf\xe9",              # Latin-1
            b"\xff\xfe",             # bytes of no form
            b"\xed\xa0\x80",         # a surrogate
            b"\xc0\xaf",             # an overlong form
            b"cut\xe2\x82",          # a form cut by the end
            b"a\nb: 5 CP1251",       # a forged line
            b"esc\x1b]0;x\x07",      # terminal controls
            b"del\x7f",
            "c1\u009b31m".encode("utf-8"),  # a C1 control sequence
        ]
        data = self.encode("5", TEXT)
        for name in names:
            with open(os.path.join(os.fsencode(self.dir), name), "wb") as f:
                f.write(data)
        proc = subprocess.run([DETECT, "--json"] + names, cwd=self.dir,
                              capture_output=True)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        lines = proc.stdout.split(b"\n")
        self.assertEqual(lines.pop(), b"")
        self.assertEqual(len(lines), len(names))
        for name, line in zip(names, lines):
            with self.subTest(name=name):
                # Nothing a terminal acts on, and one line a file.
                self.assertFalse(re.search(rb"[\x00-\x1f\x7f]|\xc2[\x80-\x9f]",
                                           line), line)
                obj = json.loads(line.decode("utf-8"))
                self.assertEqual(obj["file"], name.decode("utf-8", "replace"))
                try:
                    name.decode("utf-8")
                    self.assertNotIn("file_hex", obj)
                except UnicodeDecodeError:
                    self.assertEqual(bytes.fromhex(obj["file_hex"]), name)
                self.assertEqual(obj["coding"], "5")


PAGE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                     "..", "..", "doc", "qirva-detect.1"))


class ManualTest(DetectTestCase):
    """The manual page against the program: it renders without warnings,
    and its exit statuses and JSON members are those the program has."""

    def page_section(self, title):
        with open(PAGE, encoding="ascii") as f:
            source = f.read()
        start = source.index(".SH " + title + "\n")
        end = source.index("\n.SH ", start + 1)
        return source[start:end].splitlines()

    @unittest.skipUnless(shutil.which("groff"), "groff is not installed")
    def test_groff_warns_nothing(self):
        proc = subprocess.run(["groff", "-man", "-ww", "-z", PAGE],
                              capture_output=True)
        self.assertEqual((proc.returncode, proc.stderr.decode()), (0, ""))

    def tagged(self, title):
        """The tags of a section's .TP paragraphs, split at commas."""
        lines = self.page_section(title)
        tags = []
        for i, line in enumerate(lines):
            if line == ".TP":
                tag = re.sub(r'^\.B[R]? ', "", lines[i + 1])
                tags += [t.strip('" ') for t in tag.split(",")]
        return tags

    def test_exit_statuses_are_those_of_the_usage_text(self):
        _, usage, _ = self.detect(["--help"])
        summary = usage[usage.index("Exit status:"):]
        self.assertEqual(self.tagged("EXIT STATUS"),
                         re.findall(r"\b(\d) ", summary))

    def test_json_members_are_those_the_program_writes(self):
        self.assertEqual(self.tagged("JSON OUTPUT"), JSON_MEMBERS)


class ReadWhatDecidesTest(DetectTestCase):
    """The verdict rests on the bytes that tell codings apart, wherever they
    are in the part read, and says only what holds for all of it."""

    def test_an_ascii_start_then_russian(self):
        # Longer than the first prefix scored, and than the start read.
        preface = (b"This file was taken from a collection of letters and "
                   b"notes kept by a small library.\n")
        for size in (3000, 70000):
            head = (preface * (size // len(preface) + 1))[:size]
            for coding, same in (("5", []), ("2", ["B"]), ("3", ["7", "8"]),
                                 ("6", [])):
                with self.subTest(size=size, coding=coding):
                    data = head + self.encode(coding, TEXT)
                    [answer] = self.answers([self.write("late", data)])
                    self.assertEqual(answer.letter, coding, answer.line)
                    self.assertEqual(sorted(answer.same), same, answer.line)
                    got, out, err = self.detect([], stdin=data)
                    self.assertEqual(out, "-" + answer.line[len(
                        self.path("late")):] + "\n")

    def test_reads_the_same_holds_for_all_of_the_part_read(self):
        # CP866 reads the arrows as a short u; only Alternative, which has
        # them, reads the end of this text as CP866 does not.
        data = self.encode("3", TEXT) * 100 + self.encode("8", ARROW_TEXT)
        [answer] = self.answers([self.write("arrows", data)])
        for coding in [answer.letter] + answer.same:
            self.assertEqual(self.qirva(coding + "1", data),
                             self.qirva("81", data),
                             "%s: %s" % (coding, answer.line))


class SevenBitTextTest(DetectTestCase):
    """Seven-bit bytes are plain ASCII unless a seven-bit coding reads them
    clearly as Russian; control bytes do not change that, two-byte Unicode
    units (00 or 04 in every other byte) are no ASCII."""

    def test_control_bytes_in_english_text(self):
        lines = b"".join(b"INFO starting service number %d\n" % i
                         for i in range(100))
        for name, data in (("escape", b"\033[0m" + lines),
                           ("colours", lines.replace(b"INFO",
                                                     b"\033[32mINFO\033[0m")),
                           ("zero", lines + b"\0"),
                           ("bell", b"\a" + lines + b"\f\x08")):
            with self.subTest(input=name):
                [answer] = self.answers([self.write(name, data)])
                self.assertEqual(answer.line, self.path(name)
                                 + ": 1 UTF-8 (plain ASCII)")

    def test_english_words_are_plain_ascii(self):
        names = []
        for i, word in enumerate(detect_shapes.ENGLISH_WORDS):
            names.append(self.write("word%d" % i, word.encode() + b"\n"))
        names.append(self.write("one-byte", b"a"))
        for answer in self.answers(names):
            self.assertTrue(answer.line.endswith(": 1 UTF-8 (plain ASCII)"),
                            answer.line)

    def test_unicode_units_are_not_ascii(self):
        for coding in "0G":
            with self.subTest(coding=coding):
                data = self.encode(coding, "Hello, world\n")
                [answer] = self.answers([self.write("u" + coding, data)])
                self.assertEqual(answer.letter, coding, answer.line)
                self.assertNotIn("ASCII", answer.line)


class ShortTextTest(DetectTestCase):
    """Well-formed Unicode with Cyrillic letters is placed at any length, and
    a byte-order mark is evidence for its form."""

    def test_words_in_the_unicode_forms(self):
        cases = []
        for coding in "10G":
            for text in ("Яблоко\n", "Щука и ёж", "Цирк", "Съезд\n", "Я"):
                cases.append((coding, text))
        names = [self.write("w%d" % i, self.encode(coding, text))
                 for i, (coding, text) in enumerate(cases)]
        for (coding, text), answer in zip(cases, self.answers(names)):
            with self.subTest(coding=coding, text=text):
                self.assertEqual(answer.letter, coding, answer.line)

    def test_a_byte_order_mark_and_a_short_text(self):
        cases = [("1", b"\xef\xbb\xbf", "Привет, мир!\n"),
                 ("1", b"\xef\xbb\xbf", "OK\n"),
                 ("0", b"\xff\xfe", "Да"), ("G", b"\xfe\xff", "Да")]
        names = [self.write("bom%d" % i, bom + self.encode(coding, text))
                 for i, (coding, bom, text) in enumerate(cases)]
        for (coding, _, text), answer in zip(cases, self.answers(names)):
            with self.subTest(coding=coding, text=text):
                self.assertEqual(answer.letter, coding, answer.line)


class FileShapesTest(DetectTestCase):
    """Every file shape of detect_shapes.py gets a right verdict that is
    clear: its coding (or one that reads it the same) and no repair, plain
    ASCII, "?" for data that is no text, or for a garbled file the repair
    that gives its original text back."""

    def test_shapes(self):
        cases = detect_shapes.cases(self.encode_letter, self.convert)
        names = [self.write(c.name, c.data) for c in cases]
        got, out, err = self.detect(names)
        self.assertEqual(err, "")
        lines = out.splitlines()
        self.assertEqual(len(lines), len(cases), out)
        for case, line in zip(cases, lines):
            answer = Answer(line)
            with self.subTest(case=repr(case)):
                self.assertNotIn("(unclear:", line)
                if case.original is not None:
                    self.assertTrue(answer.repair, line)
                    self.assertEqual(self.apply(answer.repair, case.data),
                                     case.original, line)
                    continue
                self.assertEqual(answer.repair, [], line)
                if case.coding == "ascii":
                    self.assertTrue(line.endswith("(plain ASCII)"), line)
                elif case.coding == "?":
                    self.assertEqual(answer.letter, "?", line)
                else:
                    self.assertNotEqual(answer.letter, "?", line)
                    self.assertEqual(self.qirva(answer.letter + "1",
                                                case.data),
                                     self.qirva(case.coding + "1", case.data),
                                     line)

    def encode_letter(self, text, letter):
        return self.encode(letter, text)

    def convert(self, translation, data):
        return self.qirva(translation, data)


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
