#!/usr/bin/env python3
"""End-to-end tests of files that mix codings: qirva-detect finds their
parts (runs of whole lines in one coding, or garbled by a wrong conversion),
says so in its line, -v and --json, and -x converts each part from its own
coding; text in one coding is never cut into parts; a part that is lossy
leaves the whole file as it was.

Run as `python3 mixed_test.py PATH_TO_QIRVA PATH_TO_QIRVA_DETECT`. The
fixtures are made with the built qirva, as archive_test.py makes its own.
"""

import json
import os
import subprocess
import sys
import unittest

import archive_test as at

TEXT = at.TEXT
OTHER_TEXT = at.OTHER_TEXT

HEADERS = (b"From archive@example.org Mon Mar  3 10:12:44 2003\n"
           b"Subject: notes\n"
           b"Date: Mon, 3 Mar 2003 10:12:44 +0300\n\n")

# Each kind of mixing: the parts as (coding, text) or (coding, text, chain),
# where the chain's translations garble the text's UTF-8 (as a wrong
# conversion did), and bytes for lines of ASCII between them. Each part
# must become its text in UTF-8; the line names the parts' codings.
MIXING = [
    ("two byte tables", [("5", TEXT), ("2", OTHER_TEXT)],
     "mixed: 5 CP1251, 2 Koi8-r (2 parts)"),
    ("UTF-8 with CP1251 lines pasted in",
     [("1", TEXT), ("5", OTHER_TEXT), ("1", TEXT)],
     "mixed: 1 UTF-8, 5 CP1251 (3 parts)"),
    ("KOI8-R with a CP866 block", [("2", TEXT), ("3", OTHER_TEXT), ("2", TEXT)],
     "mixed: 2 Koi8-r, 3 CP866 (3 parts)"),
    ("messages of a mail folder from three systems",
     [HEADERS, ("2", TEXT), HEADERS, ("5", OTHER_TEXT), HEADERS, ("1", TEXT)],
     "mixed: 2 Koi8-r, 5 CP1251, 1 UTF-8 (3 parts)"),
    ("a part garbled by UTF-8 read as CP1251 among clean UTF-8",
     [("1", TEXT), ("1", OTHER_TEXT, ["51"]), ("1", TEXT)],
     "mixed: 1 UTF-8, 1 UTF-8 (repaired) (3 parts)"),
    ("a part of KOI8-R read as CP1251 and saved as UTF-8 after CP1251",
     [("5", TEXT), ("1", OTHER_TEXT, ["12", "51"])],
     "mixed: 5 CP1251, 1 UTF-8 (repaired) (2 parts)"),
    # The chain is looked for on the garbled line alone, not on it and the
    # short line before it, which is in another coding.
    ("one line of UTF-8 read as CP866 right after a short KOI8-R line",
     [("2", TEXT + "Всё.\n"),
      ("1", "Для того чтобы убедиться, что письма дошли, дедушка всегда "
            "просил ответить телеграммой.\n", ["31"]),
      ("1", OTHER_TEXT)],
     "mixed: 2 Koi8-r, 1 UTF-8 (repaired), 1 UTF-8 (3 parts)"),
]

# Two lines garbled by CP1251 read as Mac Cyrillic (saved as UTF-8), which
# changes their capitals alone: too few characters for a part of their own.
CAPITALS = ("Осенью мы разбирали письма Ивана, которые он писал из "
            "командировок в разные города.\n"
            "Бумага пожелтела, чернила выцвели, но почерк Анны остался ровным "
            "и аккуратным.\n")

# Text in one coding that has what a change of coding might seem to be:
# none of these files may be cut into parts.
ONE_CODING = [
    ("short lines", "5", "Да.\nНет.\nИтак:\n" + TEXT + "Всё.\nКонец.\n"),
    ("English lines", "2",
     TEXT + "See also: the backup notes of 2003, disk 4.\n" + OTHER_TEXT),
    ("numbers and dates", "3",
     "Опись 1998-2003\n12.03.1998 14 л.\n" + TEXT + "Итого: 127\n"),
    ("box drawing", "3",
     "╔══════════╗\n║ Письма   ║\n╚══════════╝\n" + TEXT + "─" * 30 + "\n"),
    ("Ukrainian lines", "5",
     TEXT + "Їжак і їжачиха пішли до лісу по гриби.\n" + OTHER_TEXT),
    ("Ukrainian lines in UTF-8", "1",
     TEXT + "Ще не вмерла України і слава, і воля.\n" + OTHER_TEXT),
    ("a name in another alphabet on a line of its own", "1",
     TEXT + "Ђоковић\n" + OTHER_TEXT),
    ("mail headers", "2", HEADERS.decode() + TEXT),
    ("quotation marks and dashes", "5",
     "«Письма» — так назывался ящик.\n“Старое” и „новое“.\n" + TEXT),
    ("a single word in capitals between paragraphs", "6",
     TEXT + "ПРИЛОЖЕНИЕ\n" + OTHER_TEXT),
    # Mac Cyrillic reads the lines as a word with odd capitals, CP1251 as a
    # name in another alphabet: neither is more garbled than the other.
    ("a name in another alphabet on the second line", "5",
     "панелей\nЂоковић\n" + TEXT),
]


class MixedCase(at.ArchiveCase):
    def part_bytes(self, part):
        """The bytes of a part, and the UTF-8 it must become."""
        if isinstance(part, bytes):
            return part, part
        coding, text = part[0], part[1]
        utf8 = text.encode("utf-8")
        if len(part) == 3:
            data = utf8
            for t in part[2]:
                data = self.qirva(t, data)
            return data, utf8
        return self.encode(coding, text), utf8

    def mixed_file(self, name, parts):
        pieces = [self.part_bytes(p) for p in parts]
        self.write(name, b"".join(p[0] for p in pieces))
        return b"".join(p[1] for p in pieces)

    def detect(self, args):
        proc = subprocess.run([at.DETECT] + args, cwd=self.dir,
                              capture_output=True)
        return proc.returncode, proc.stdout.decode("utf-8", "surrogateescape")


class PartsTest(MixedCase):
    def test_each_kind_of_mixing_is_found_and_converted_byte_for_byte(self):
        for why, parts, line in MIXING:
            with self.subTest(why):
                expected = self.mixed_file("f", parts)
                status, out = self.detect(["f"])
                self.assertEqual((status, out), (0, "f: " + line + "\n"))
                _, out = self.detect(["--json", "f"])
                verdict = json.loads(out)
                self.assertEqual(verdict["kind"], "mixed")
                found = verdict["parts"]
                # The parts cover the file in order, in whole lines.
                data = self.read("f")
                self.assertEqual(found[0]["offset"], 0)
                self.assertEqual(sum(p["length"] for p in found), len(data))
                line_number = 1
                for p in found:
                    self.assertEqual(p["lines"][0], line_number)
                    body = data[p["offset"]:p["offset"] + p["length"]]
                    self.assertTrue(body.endswith(b"\n"))
                    line_number = p["lines"][1] + 1
                    self.assertEqual(body.count(b"\n"),
                                     p["lines"][1] - p["lines"][0] + 1)
                before = self.state("f")
                run = self.run_x(["-x", "1", "f"])
                self.assertEqual(run.lines, ["f: %s -> 1 UTF-8%s" % (
                    line, " (repaired)" if "repaired" in line else "")], run)
                self.assertConvertedInPlace("f", before, expected)

    def test_verbose_lists_the_parts_with_their_lines_bytes_and_repairs(self):
        self.mixed_file("f", [("1", TEXT), ("1", OTHER_TEXT, ["51"]),
                              ("5", TEXT)])
        _, out = self.detect(["-v", "f"])
        lines = out.splitlines()
        self.assertEqual(lines[0], "f: mixed: 1 UTF-8, 1 UTF-8 (repaired), "
                         "5 CP1251 (3 parts)")
        first = len(TEXT.encode())
        second = len(self.part_bytes(("1", OTHER_TEXT, ["51"]))[0])
        self.assertRegex(lines[1], r"^  lines 1-3 \(bytes 0-%d\): 1 UTF-8, "
                         r"[0-9.]+ bits, [0-9.]+ a character$" % (first - 1))
        self.assertRegex(lines[2], r"^  lines 4-4 \(bytes %d-%d\): 1 UTF-8; "
                         r"repair: 15, [0-9.]+ bits" % (first,
                                                       first + second - 1))
        self.assertRegex(lines[3], r"^  lines 5-7 \(bytes %d-\d+\): 5 CP1251 "
                         r"\(Microsoft Windows\), " % (first + second))
        self.assertEqual(len(lines), 4)

    def test_converted_parts_undo_to_the_original_bytes(self):
        self.mixed_file("f", [("2", TEXT), ("1", OTHER_TEXT, ["51"])])
        original = self.read("f")
        run = self.run_x(["-x", "1", "--json", "f"])
        (record,) = run.objects()
        self.assertEqual(record["from"], None)
        result = self.read("f")
        undone = b""
        offset = 0
        lines = result.split(b"\n")
        for part in record["parts"]:
            first, last = part["lines"]
            body = b"".join(l + b"\n" for l in lines[first - 1:last])
            offset += len(body)
            undone += self.undo(body, part["undo"])
        self.assertEqual(offset, len(result))
        self.assertBytes(undone, original, "the parts undone in turn")

    def test_a_mixed_file_bigger_than_a_piece_is_converted_part_by_part(self):
        # Parts of some MiB, each converted in pieces of whole lines.
        cp1251 = self.encode("5", TEXT * 6000)
        koi8r = self.encode("2", OTHER_TEXT * 9000)
        self.write("big", cp1251 + koi8r)
        before = self.state("big")
        run = self.run_x(["-x", "1", "big"])
        self.assertEqual(run.lines, ["big: mixed: 5 CP1251, 2 Koi8-r (2 parts) "
                                     "-> 1 UTF-8"], run)
        self.assertConvertedInPlace(
            "big", before, (TEXT * 6000 + OTHER_TEXT * 9000).encode("utf-8"))

    def test_text_in_one_coding_is_never_cut_into_parts(self):
        for why, coding, text in ONE_CODING:
            with self.subTest(why):
                self.write("f", self.encode(coding, text))
                _, out = self.detect(["--json", "f"])
                verdict = json.loads(out)
                self.assertNotEqual(verdict["kind"], "mixed", out)
                self.assertNotIn("parts", verdict)

    def test_a_lossy_or_unclear_part_leaves_the_whole_file_as_it_was(self):
        # KOI8-R has no numero sign: the CP1251 part cannot go into it.
        cases = [
            ("a character the target lacks",
             [("2", TEXT), ("5", "Опись № 7, письма с вокзала, съёмка.\n"
                                 + OTHER_TEXT)], "2",
             "lines 4-5: 1 character has no place in 2 Koi8-r: NUMERO SIGN "
             "(-x 2s or -x 2u would substitute them)"),
            # Main (MS-DOS) has a capital yo where ISO 8859-5 has the numero
            # sign, and all the letters alike.
            ("a part that one capital yo alone tells from another coding",
             [("5", TEXT), ("9", OTHER_TEXT + "А-Я включает Ё, а а-я "
                                              "включает ё.\n")], "1",
             "unclear part: lines 4-5 (4 or 9)"),
            ("lines garbled in their capitals alone beside clean UTF-8",
             [("3", TEXT), ("1", CAPITALS, ["15", "61"]), ("1", OTHER_TEXT)],
             "1", "unclear part: lines 4-6 (1 or 1 repaired)"),
        ]
        for why, parts, to, reason in cases:
            with self.subTest(why):
                self.mixed_file("f", parts)
                before = self.state("f")
                run = self.run_x(["-x", to, "f"])
                self.assertEqual(run.lines, ["f: left: " + reason], run)
                self.assertEqual(run.status, 1, run)
                self.assertUntouched({b"f": before})


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: %s PATH_TO_QIRVA PATH_TO_QIRVA_DETECT [unittest args]"
                 % sys.argv[0])
    at.QIRVA = os.path.abspath(sys.argv.pop(1))
    at.DETECT = os.path.abspath(sys.argv.pop(1))
    unittest.main()


if __name__ == "__main__":
    main()
