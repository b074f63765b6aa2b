#!/usr/bin/env python3
"""End-to-end tests of the conversion report on standard error: its three
lines, their forms for each kind of source, the modes, coding F, and that the
report follows the complete result."""

import os
import subprocess

import cli_support
from cli_support import QirvaTestCase

SKIPS = "%d UTF-8 skips produced\n"


def utf16be(text):
    return text.encode("utf-16-be")


class ReportLineTest(QirvaTestCase):
    # (translation, source bytes, result bytes, report, why)
    CASES = [
        ("52", "Съешь же ещё этих мягких булок.\n".encode("cp1251"),
         "Съешь же ещё этих мягких булок.\n".encode("koi8-r"), "",
         "nothing lost, nothing reported"),
        ("11", b"", b"", "", "an empty source"),
        ("12", b"\xf0A\xffB", b"AB", SKIPS % 2, "skips alone"),
        ("11", b"\xf0", b"", SKIPS % 1, "a skip as the very last byte"),
        ("52", b"\x98A", b"?A", "Not mapped to Unicode: 152\n",
         "an unmapped byte alone"),
        ("42", b"\x00", b"\x00", "", "byte 0 is a character"),
        ("52", b"A\xb9", b"A?", "Not converted: NUMERO SIGN (185)\n",
         "an unconverted character alone, with its source byte"),
        ("42", b"\x80", b"?", "Not converted: (128)\n",
         "U+0080 has no name: the parenthesis only"),
        ("52", b"\x88\x98\x88", b"???",
         "Not mapped to Unicode: 152\nNot converted: EURO SIGN (136)\n",
         "unmapped, then unconverted, each listed once"),
        ("12", "€".encode(), b"?", "Not converted: EURO SIGN (U+20AC)\n",
         "a UTF-8 source shows the code point"),
        ("02", "€".encode("utf-16-le"), b"?",
         "Not converted: EURO SIGN (U+20AC)\n", "a UCS-2 source"),
        ("G2", utf16be("€"), b"?", "Not converted: EURO SIGN (U+20AC)\n",
         "a UTF-16BE source shows the code point too"),
        ("G2", utf16be("\u4e00€\u00e9\u4e00"), b"????",
         "Not converted: (U+00E9) EURO SIGN (U+20AC) (U+4E00)\n",
         "ascending by code point, each once"),
        ("12", "\u0007".encode(), b"\x07", "",
         "a control character goes through"),
        ("1F", b"\xf0x\xe4\xb8\x80",
         b"LATIN SMALL LETTER X\n?\n",
         SKIPS % 1 + "Not converted: (U+4E00)\n",
         "skips and a character without a name, in that order"),
        ("4F", b"\x80\xb0", b"?\nCYRILLIC CAPITAL LETTER A\n",
         "Not converted: (128)\n",
         "coding F from a byte source shows the byte"),
        ("3F", b"Hi\r\n\x80",
         b"LATIN CAPITAL LETTER H\nLATIN SMALL LETTER I\nCARRIAGE RETURN\n"
         b"LINE FEED\nCYRILLIC CAPITAL LETTER A\n", "",
         "coding F: every character named, nothing reported"),
        ("8F", b"\xf2", b"?BOX DRAWINGS LOWER RIGHT CORNER DIAGONAL LINE\n",
         "", "a name that begins with \"?\" is still a name"),
    ]

    def test_cases(self):
        for translation, source, result, report, why in self.CASES:
            with self.subTest(translation=translation, why=why):
                self.assertBytes(self.convert(translation, source, report),
                                 result)

    def test_named_destination(self):
        # The report goes to standard error also when the result goes to a
        # file, and standard output stays empty.
        self.assertBytes(
            self.convert_files("52", b"\x98\xb9",
                               "Not mapped to Unicode: 152\n"
                               "Not converted: NUMERO SIGN (185)\n"),
            b"??")


class ModeTest(QirvaTestCase):
    # (translation, source bytes, result bytes, report, why)
    CASES = [
        ("12u", "€\u4e00".encode(), b"[U+20AC][U+4E00]", "",
         "mode u: escapes replace nothing by \"?\", so nothing is reported"),
        ("52u", b"\x98\xb9", b"?[U+2116]", "Not mapped to Unicode: 152\n",
         "mode u still reports unmapped source bytes"),
        ("1Fu", "\u4e00Ё".encode(), b"?\nCYRILLIC CAPITAL LETTER IO\n",
         "Not converted: (U+4E00)\n",
         "mode u: only coding F gives \"Not converted:\""),
        ("5Fu", b"[U+4E00]\xb9",
         b"?\nNUMERO SIGN\n", "Not converted: (U+4E00)\n",
         "a character read from an escape has no source byte"),
        ("52s", b"\xb9\x88", b"No<Euro>", "",
         "mode s: characters with a text are substituted, not reported"),
        ("12s", "\u4e00€".encode(), b"?<Euro>", "Not converted: (U+4E00)\n",
         "mode s lists the characters without a text"),
        ("1Fs", "\u4e00".encode(), b"?\n", "Not converted: (U+4E00)\n",
         "mode s changes nothing in coding F"),
        ("32s", b"\xf0A", b"\xb3A", "", "a letter KOI8-R has goes through"),
    ]

    def test_cases(self):
        for translation, source, result, report, why in self.CASES:
            with self.subTest(translation=translation, why=why):
                self.assertBytes(self.convert(translation, source, report),
                                 result)


class NamesSourceTest(QirvaTestCase):
    def test_refused_before_anything_is_opened(self):
        # Refused before the source is opened: a missing source would give
        # status 2.
        for translation in ["F2", "F0", "FF", "F1u", "f5s"]:
            with self.subTest(translation=translation):
                result = self.run_qirva([translation, "missing", "dst"])
                self.assertEqual(result.status, 4, repr(result))
                self.assertEqual(result.stderr,
                                 "15Incorrect translation mode\n")
                self.assertEqual(result.stdout, b"")

    @cli_support.posix_only("a current directory that was removed")
    def test_refused_before_the_intermediate_file_is_made(self):
        # In a directory that no longer exists the intermediate file cannot
        # be made, and a run that tried would say so. Standard input stays
        # open: a run that read it would wait.
        os.mkdir(self.path("gone"))

        def enter_removed_directory():
            os.chdir(self.path("gone"))
            os.rmdir(self.path("gone"))

        proc = subprocess.Popen([cli_support.QIRVA, "F2"], cwd=self.dir,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE,
                                preexec_fn=enter_removed_directory)
        try:
            out, err = proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            self.fail("F as source waited for its input")
        self.assertEqual((proc.returncode, out, err),
                         (4, b"", b"15Incorrect translation mode\n"))


class ReportOrderTest(QirvaTestCase):
    def test_report_follows_the_whole_result_on_one_pipe(self):
        # Standard output and standard error share one pipe, so the bytes
        # arrive in the order they were written. The result is several
        # blocks long and every line of it must come before the report.
        text = ("Съешь же ещё этих мягких булок." + "\u4e00").encode()
        source = b"\xf0" + text * 4000
        proc = subprocess.run([cli_support.QIRVA, "1F"], input=source,
                              cwd=self.dir, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(proc.returncode, 0)
        report = (SKIPS % 1 + "Not converted: (U+4E00)\n").encode()
        names = self.run_qirva(["1F"], stdin=text)
        self.assertEqual(names.status, 0, repr(names))
        self.assertGreater(len(names.stdout) * 4000, 3 * 65536)
        self.assertBytes(proc.stdout, names.stdout * 4000 + report)

    def test_report_follows_the_result_in_a_byte_coding(self):
        source = b"\xb9" + b"x" * 200000 + b"\x98"
        proc = subprocess.run([cli_support.QIRVA, "52"], input=source,
                              cwd=self.dir, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(proc.returncode, 0)
        self.assertBytes(proc.stdout,
                         b"?" + b"x" * 200000 + b"?"
                         b"Not mapped to Unicode: 152\n"
                         b"Not converted: NUMERO SIGN (185)\n")


if __name__ == "__main__":
    cli_support.main()
