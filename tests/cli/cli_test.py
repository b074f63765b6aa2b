#!/usr/bin/env python3
"""End-to-end tests of the command line: arguments, messages, statuses,
standard streams, the intermediate file and in-place conversion."""

import os
import re
import resource
import signal
import subprocess
import threading
import time

import cli_support
import reference_model as model
from cli_support import QirvaTestCase

# The letter one past the last coding, which stands for none.
PAST = model.coding_letter(model.CODING_COUNT)

VERSION = b"qirva V%s\n" % cli_support.VERSION.encode("ascii")

BAD_MODE = "%dIncorrect translation mode\n"
BAD_COUNT = "Incorrect number of parameters\n"

# Russian text in CP1251 and the same in UCS-2LE, for the conversions here.
CP1251_TEXT = "Съешь же ещё этих мягких булок.\n".encode("cp1251")
UCS2_TEXT = CP1251_TEXT.decode("cp1251").encode("utf-16-le")


class ArgumentTest(QirvaTestCase):
    # (argv, stdout, stderr, status, why)
    CASES = [
        # The usage text byte for byte, as the reference model has it.
        ([], model.USAGE, "", 0, "no arguments print the usage"),
        (["--help"], model.USAGE, "", 0, "the help option"),
        (["-V"], VERSION, "", 0, "the version option"),
        (["-x"], b"", BAD_MODE % -3, 4, "unknown option: '-' reads as -3"),
        (["--version"], b"", BAD_MODE % -3, 4, "only -V gives the version"),
        (["-V", "file"], b"", BAD_MODE % -3, 4,
         "with more arguments -V is a translation"),
        (["--help", "a", "b"], b"", BAD_MODE % -3, 4,
         "with more arguments --help is a translation"),
        (["52", "a", "b", "c"], b"", BAD_COUNT, 3, "four arguments"),
        (["52", "a", "b", "c", "d"], b"", BAD_COUNT, 3, "five arguments"),
        (["F2"], b"", BAD_MODE % 15, 4, "F is a result coding only"),
        (["5" + PAST], b"", BAD_MODE % 5, 4,
         "a bad result shows the source number"),
        ([PAST + "5"], b"", BAD_MODE % model.CODING_COUNT, 4,
         "the letter past the last coding"),
        (["52S"], b"", BAD_MODE % 5, 4, "the mode letter is lower case"),
        (["52su"], b"", BAD_MODE % 5, 4, "one mode letter at most"),
        (["5"], b"", BAD_MODE % 5, 4, "one letter is too short"),
        ([""], b"", BAD_MODE % 0, 4, "an empty translation"),
        (["/2"], b"", BAD_MODE % -1, 4, "'/' reads as -1"),
        (["5\x7f"], b"", BAD_MODE % 5, 4, "DEL reads as 40"),
    ]

    def test_cases(self):
        for argv, stdout, stderr, status, why in self.CASES:
            with self.subTest(argv=argv, why=why):
                result = self.run_qirva(argv)
                self.assertEqual(result.status, status, repr(result))
                self.assertBytes(result.stdout, stdout, "stdout")
                self.assertEqual(result.stderr, stderr)

    @cli_support.posix_only("a Windows command line is UTF-16, not bytes")
    def test_high_first_byte_gives_a_negative_number(self):
        # The letter is taken as a signed byte: 0x80 is -128, so -176.
        result = self.run_qirva([b"\x802"])
        self.assertEqual(result.status, 4)
        self.assertEqual(result.stderr, BAD_MODE % -176)

    def test_other_spellings_of_the_letters(self):
        # (translation, same as, why)
        same = [
            ("5g", "5G", "lower-case letters"),
            ("5@", "5G", "'@' reads as 16"),
            ("5?", "5F", "'?' reads as 15"),
            ("5;", "5B", "';' reads as 11"),
            ("2f", "2F", "F as a result is fine"),
        ]
        for translation, other, why in same:
            with self.subTest(translation=translation, why=why):
                a = self.run_qirva([translation], stdin=CP1251_TEXT)
                b = self.run_qirva([other], stdin=CP1251_TEXT)
                self.assertEqual(a.status, 0, repr(a))
                self.assertEqual((a.stdout, a.stderr), (b.stdout, b.stderr))


class StreamsTest(QirvaTestCase):
    def test_standard_input_to_standard_output(self):
        self.assertBytes(self.convert("50", CP1251_TEXT), UCS2_TEXT)

    def test_source_to_standard_output(self):
        self.write_file("src", CP1251_TEXT)
        result = self.run_qirva(["50", "src"])
        self.assertEqual((result.status, result.stderr), (0, ""))
        self.assertBytes(result.stdout, UCS2_TEXT)

    def test_source_to_destination(self):
        self.assertBytes(self.convert_files("50", CP1251_TEXT), UCS2_TEXT)

    def test_destination_is_cut_first(self):
        self.write_file("src", b"A\x00")
        self.write_file("dst", b"a much longer old destination")
        result = self.run_qirva(["00", "src", "dst"])
        self.assertEqual(result.status, 0)
        self.assertBytes(self.read_file("dst"), b"A\x00")

    def test_empty_source(self):
        self.assertBytes(self.convert("01", b""), b"")
        self.assertBytes(self.convert_files("50", b""), b"")

    def test_line_ends_pass_untranslated(self):
        data = b"a\r\nb\rc\n\x1a"
        self.assertBytes(self.convert("11", data), data)

    def test_in_place(self):
        self.write_file("text", CP1251_TEXT)
        result = self.run_qirva(["50", "text", "text"])
        self.assertEqual((result.status, result.stderr), (0, ""))
        self.assertBytes(self.read_file("text"), UCS2_TEXT)

    def test_in_place_under_another_name(self):
        self.write_file("text", CP1251_TEXT)
        os.link(self.path("text"), self.path("link"))
        self.expect_file("link")
        result = self.run_qirva(["50", "text", "./link"])
        self.assertEqual((result.status, result.stderr), (0, ""))
        self.assertBytes(self.read_file("text"), UCS2_TEXT)

    def test_large_input_crosses_blocks(self):
        data = (CP1251_TEXT * 6000)[:200001]
        expected = data.decode("cp1251").encode("utf-16-le")
        self.assertBytes(self.convert_files("50", data), expected)
        self.assertBytes(self.convert("51", data), data.decode("cp1251").encode())


    def test_standard_input_in_short_reads(self):
        # A pipe hands over only what its writer has written so far: pieces
        # of an odd size with a pause after each make every read short, so
        # each 64 KiB block is filled from many reads, and UTF-8 sequences
        # and two-byte units are split between reads and between blocks.
        text = (CP1251_TEXT.decode("cp1251") * 2600)[:80001]
        # (translation, source, result)
        cases = [
            ("10", text.encode(), text.encode("utf-16-le")),
            ("01", text.encode("utf-16-le"), text.encode()),
        ]
        for translation, data, expected in cases:
            with self.subTest(translation=translation):
                self.assertGreater(len(data), 65536)
                proc = subprocess.Popen(
                    [cli_support.QIRVA, translation], cwd=self.dir,
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE)

                def write_slowly():
                    try:
                        for i in range(0, len(data), 1021):
                            proc.stdin.write(data[i:i + 1021])
                            proc.stdin.flush()
                            time.sleep(0.0005)
                        proc.stdin.close()
                    except BrokenPipeError:
                        pass

                writer = threading.Thread(target=write_slowly)
                writer.start()
                try:
                    out = proc.stdout.read()
                    err = proc.stderr.read()
                    status = proc.wait(timeout=60)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                    writer.join()
                self.assertEqual((status, err), (0, b""))
                self.assertBytes(out, expected)


class NamesListingTest(QirvaTestCase):
    # U+0000 is listed by its name, whichever decoder made it and wherever
    # it falls in the blocks. (translation, input, output, why)
    CASES = [
        ("1F", b"\x00", b"NULL\n", "from UTF-8"),
        ("0F", b"\x00\x00A\x00", b"NULL\nLATIN CAPITAL LETTER A\n",
         "from UCS-2LE"),
        ("GF", b"\x00\x00", b"NULL\n", "from UTF-16BE"),
        ("CF", b"\x00", b"NULL\n", "from KOI-7"),
        ("5F", b"\x00" * 70001, b"NULL\n" * 70001,
         "across the block edges of both passes"),
    ]

    def test_null(self):
        for translation, data, expected, why in self.CASES:
            with self.subTest(translation=translation, why=why):
                self.assertBytes(self.convert(translation, data), expected)


class FailureTest(QirvaTestCase):
    def test_missing_source(self):
        result = self.run_qirva(["52", "absent", "dst"])
        self.assertEqual(result.status, 2)
        self.assertEqual(result.stderr, "Can't open absent for read\n")
        self.assertFalse(os.path.exists(self.path("dst")))

    def test_destination_in_missing_directory(self):
        self.write_file("src", CP1251_TEXT)
        result = self.run_qirva(["52", "src", "no/such/dst"])
        self.assertEqual(result.status, 1)
        self.assertEqual(result.stderr, "Can't open no/such/dst for write\n")

    def test_directory_as_source(self):
        os.mkdir(self.path("dir"))
        self.expect_file("dir")
        result = self.run_qirva(["52", "dir", "dst"])
        self.assertEqual(result.status, 2)
        self.assertRegex(result.stderr, "^Can't read dir: %s\n$"
                         % cli_support.reason("Is a directory"))
        self.assertFalse(os.path.exists(self.path("dst")))

    @cli_support.posix_only("/dev/full")
    def test_full_destination(self):
        self.write_file("src", CP1251_TEXT)
        result = self.run_qirva(["52", "src", "/dev/full"])
        self.assertEqual(result.status, 1)
        self.assertEqual(result.stderr,
                         "Can't write /dev/full: No space left on device\n")

    @cli_support.posix_only("/dev/full")
    def test_full_standard_output(self):
        with open("/dev/full", "wb") as full:
            proc = subprocess.run([cli_support.QIRVA, "50"], input=CP1251_TEXT,
                                  cwd=self.dir, stdout=full,
                                  stderr=subprocess.PIPE)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr,
                         b"Can't write standard output: No space left on device\n")

    @cli_support.posix_only("/dev/full")
    def test_usage_and_version_on_full_output(self):
        for argv in ([], ["-V"], ["--help"]):
            with self.subTest(argv=argv):
                with open("/dev/full", "wb") as full:
                    proc = subprocess.run([cli_support.QIRVA] + argv,
                                          cwd=self.dir, stdout=full,
                                          stderr=subprocess.PIPE)
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(
                    proc.stderr,
                    b"Can't write standard output: No space left on device\n")

    @cli_support.posix_only("file-size limits")
    def test_intermediate_file_over_the_size_limit(self):
        # 40000 characters make 80000 bytes in the intermediate file.
        self.write_file("src", b"x" * 40000)

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (50000, 50000))

        result = self.run_qirva(["52", "src", "dst"], preexec_fn=limit)
        self.assertEqual(result.status, 1, repr(result))
        self.assertRegex(
            result.stderr,
            r"^Can't write the intermediate file qirva\w{6}: File too large\n$")
        self.assertFalse(os.path.exists(self.path("dst")))

    @cli_support.posix_only("a current directory that was removed")
    def test_current_directory_not_writable(self):
        os.mkdir(self.path("gone"))
        self.write_file("src", CP1251_TEXT)
        src = self.path("src")

        def enter_removed_directory():
            # The intermediate file cannot be created in a directory that no
            # longer exists; unlike permissions, that holds for root too.
            os.chdir(self.path("gone"))
            os.rmdir(self.path("gone"))

        result = self.run_qirva(["52", src], preexec_fn=enter_removed_directory)
        self.assertEqual(result.status, 1, repr(result))
        self.assertEqual(
            result.stderr,
            "Can't create the intermediate file in the current directory: "
            "No such file or directory\n")
        self.assertEqual(result.stdout, b"")


class CyrillicNameTest(QirvaTestCase):
    def test_cyrillic_names_convert_to_another_file_and_in_place(self):
        # On Windows the names reach the program in UTF-16 and are opened as
        # such; the messages give them in UTF-8 to a pipe.
        utf8 = CP1251_TEXT.decode("cp1251").encode("utf-8")
        self.write_file("Письмо.txt", CP1251_TEXT)
        self.expect_file("Письмо-utf8.txt")
        result = self.run_qirva(["51", "Письмо.txt", "Письмо-utf8.txt"])
        self.assertEqual((result.status, result.stderr, result.stdout),
                         (0, "", b""))
        self.assertBytes(self.read_file("Письмо-utf8.txt"), utf8)
        result = self.run_qirva(["51", "Письмо.txt", "Письмо.txt"])
        self.assertEqual((result.status, result.stderr), (0, ""))
        self.assertBytes(self.read_file("Письмо.txt"), utf8, "converted in place")
        result = self.run_qirva(["51", "Нет.txt"])
        self.assertEqual(result.status, 2)
        self.assertEqual(result.stderr.encode("latin-1").decode("utf-8"),
                         "Can't open Нет.txt for read\n")


class IntermediateFileTest(QirvaTestCase):
    def wait_for_intermediates(self, count, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            names = [n for n in os.listdir(self.dir)
                     if cli_support.INTERMEDIATE.match(n)]
            if len(names) >= count:
                return names
            time.sleep(0.01)
        self.fail("no intermediate file appeared")

    def start(self, args):
        return subprocess.Popen([cli_support.QIRVA] + args, cwd=self.dir,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    @cli_support.posix_only("file modes")
    def test_private_and_removed_after_the_run(self):
        proc = self.start(["50"])
        try:
            proc.stdin.write(CP1251_TEXT)
            proc.stdin.flush()
            (name,) = self.wait_for_intermediates(1)
            self.assertEqual(os.stat(self.path(name)).st_mode & 0o777, 0o600)
            out, err = proc.communicate()
        finally:
            if proc.poll() is None:
                proc.kill()
        self.assertEqual((proc.returncode, err), (0, b""))
        self.assertBytes(out, UCS2_TEXT)

    def test_two_runs_at_once_use_two_files(self):
        a = self.start(["50"])
        b = self.start(["51"])
        try:
            for p in (a, b):
                p.stdin.write(CP1251_TEXT)
                p.stdin.flush()
            names = self.wait_for_intermediates(2)
            self.assertEqual(len(set(names)), 2)
            out_a, _ = a.communicate()
            out_b, _ = b.communicate()
        finally:
            for p in (a, b):
                if p.poll() is None:
                    p.kill()
        self.assertBytes(out_a, UCS2_TEXT)
        self.assertBytes(out_b, CP1251_TEXT.decode("cp1251").encode())

    def test_source_read_before_destination_opened(self):
        # The whole of standard input is read before anything is written.
        proc = self.start(["00"])
        try:
            proc.stdin.write(b"A\x00" * 10)
            proc.stdin.flush()
            self.wait_for_intermediates(1)
            time.sleep(0.1)
            os.set_blocking(proc.stdout.fileno(), False)
            self.assertIsNone(proc.stdout.read())
            os.set_blocking(proc.stdout.fileno(), True)
            out, _ = proc.communicate()
        finally:
            if proc.poll() is None:
                proc.kill()
        self.assertBytes(out, b"A\x00" * 10)


class TwoByteTest(QirvaTestCase):
    # (translation, input, output, why)
    CASES = [
        ("00", b"A\x00B\x00", b"A\x00B\x00", "copied as it is"),
        ("00", b"A\x00B", b"A\x00", "an odd last byte is dropped"),
        ("0G", b"\xff\xfeA\x00", b"\xfe\xff\x00A", "a BOM is swapped like any unit"),
        ("GG", b"\x00A\xd8\x3d", b"\x00A\xd8\x3d", "swapped twice"),
        ("G0", b"\x00A\x04", b"A\x00", "odd length in the decode pass"),
        ("G1", b"\xd8\x3d\xde\x00", b"\xed\xa0\xbd\xed\xb8\x80",
         "surrogates are code points of their own"),
        ("01", b"\x00\x00\xff\xff", b"\x00\xef\xbf\xbf", "U+0000 and U+FFFF"),
    ]

    def test_cases(self):
        for translation, data, expected, why in self.CASES:
            with self.subTest(translation=translation, why=why):
                self.assertBytes(self.convert(translation, data), expected)


class Utf8Test(QirvaTestCase):
    # (input, UCS-2LE output, report, why)
    CASES = [
        (b"\xd0\x9f\xe2\x82\xac", "\u041f\u20ac".encode("utf-16-le"), "",
         "two- and three-byte forms"),
        (b"\xc0\x80\xe0\x80\x80", b"\x00\x00\x00\x00", "", "overlong forms"),
        (b"\x80A", b"\x01\x00", "", "a stray continuation takes the next byte"),
        (b"\xf0A", b"A\x00", "1 UTF-8 skips produced\n", "a skipped lead"),
        (b"\xf0\xf0A", b"A\x00", "2 UTF-8 skips produced\n", "two skipped leads"),
        (b"\xf0\x9f\x98\x80 ", "\u07d8 ".encode("utf-16-le"),
         "1 UTF-8 skips produced\n", "only the first byte of a 4-byte form"),
        (b"\xf0\x9f\x98\x80", "\u07d8".encode("utf-16-le"),
         "1 UTF-8 skips produced\n", "its last byte cut by the end"),
        (b"A\xf0", b"A\x00", "1 UTF-8 skips produced\n", "a skip as last byte"),
        (b"A\xd0", b"A\x00", "", "a cut two-byte form is dropped"),
        (b"A\xe2\x82", b"A\x00", "", "a cut three-byte form is dropped"),
        (b"\xef\xbb\xbfA", b"\xff\xfeA\x00", "", "a BOM is a character"),
        (b"[U+0416]", "[U+0416]".encode("utf-16-le"), "", "no escapes here"),
    ]

    def test_decoder(self):
        for data, expected, report, why in self.CASES:
            for mode in ("", "u"):
                with self.subTest(data=data, mode=mode, why=why):
                    self.assertBytes(self.convert("10" + mode, data,
                                                  stderr=report), expected)

    def test_encoder(self):
        units = [0x0000, 0x007F, 0x0080, 0x07FF, 0x0800, 0xFFFF, 0xD83D]
        data = b"".join(u.to_bytes(2, "little") for u in units)
        expected = bytes.fromhex("00 7f c280 dfbf e0a080 efbfbf eda0bd")
        self.assertBytes(self.convert("01", data), expected)

    def test_sequences_across_the_block_edge(self):
        # A two- or three-byte form, or a skipped lead with its given-back
        # byte, split at every position across the 65,536-byte edge.
        for form in (b"\xd0\x9f", b"\xe2\x82\xac", b"\xf0\x41"):
            for before in range(65536 - len(form), 65537):
                with self.subTest(form=form, before=before):
                    data = b"a" * before + form + b"z"
                    skips = "1 UTF-8 skips produced\n" if form[0] == 0xF0 else ""
                    expected = (b"a" * before).decode().encode("utf-16-le")
                    expected += (b"A" if skips else form).decode().encode("utf-16-le")
                    expected += b"z\x00"
                    self.assertBytes(self.convert("10", data, stderr=skips),
                                     expected)

    def test_every_unit_round_trips(self):
        data = b"".join(u.to_bytes(2, "little") for u in range(0x10000))
        utf8 = self.convert("01", data)
        self.assertBytes(self.convert("10", utf8), data)


if __name__ == "__main__":
    cli_support.main()
