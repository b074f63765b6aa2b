#!/usr/bin/env python3
"""End-to-end tests of the run under faults: file-size limits in either
pass, in place and not, signals while a run waits for input, a reader that
goes away, full and closed standard streams, a directory or /dev/full where a
file should be, and many runs at once in one directory.

Each case runs in a fresh directory and checks the exit status, the message,
what is left in the directory and the bytes of every file there."""

import os
import resource
import signal
import subprocess
import time

import cli_support
from cli_support import QirvaTestCase

# The numero and euro signs are one byte in CP1251, two in the intermediate
# file and three in UTF-8, so a translation 51 of them grows in each pass.
SIGNS_1251 = "\u2116\u20ac".encode("cp1251") * 1000
SIGNS_UTF8 = SIGNS_1251.decode("cp1251").encode()
RUSSIAN_1251 = "Широкая электрификация южных губерний даст мощный толчок.\n".encode("cp1251")

FULL = "No space left on device"


def limit_file_size(size):
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return apply


class ReliabilityCase(QirvaTestCase):
    def intermediates(self):
        return sorted(n for n in os.listdir(self.dir)
                      if cli_support.INTERMEDIATE.match(n))

    def assertDirectory(self, names):
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(names))

    def wait_for_intermediates(self, count, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            names = self.intermediates()
            if len(names) >= count:
                return names
            time.sleep(0.005)
        self.fail("%d intermediate files did not appear" % count)

    def run_shell(self, script, stdin=b""):
        """Runs `sh -c script` with $0 the binary, for redirections that
        subprocess cannot express, such as a closed descriptor."""
        proc = subprocess.run(["sh", "-c", script, cli_support.QIRVA],
                              input=stdin, cwd=self.dir,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return cli_support.Result(proc.returncode, proc.stdout,
                                  proc.stderr.decode("latin-1"))


class FileSizeLimitTest(ReliabilityCase):
    def test_in_place_limit_in_the_encode_pass_keeps_the_text(self):
        # Intermediate file 4000 bytes, UTF-8 result 6000: the limit of 5000
        # lets the decode pass through and stops the encode pass, after the
        # source was cut. The intermediate file then holds the only copy.
        self.write_file("text", SIGNS_1251)
        result = self.run_qirva(["51", "text", "text"],
                                preexec_fn=limit_file_size(5000))
        (kept,) = self.intermediates()
        self.expect_file(kept)
        self.assertEqual(result.status, 1, repr(result))
        self.assertEqual(
            result.stderr,
            "Can't write text: File too large\n"
            "The text is kept in %s; translation 01 converts it\n" % kept)
        self.assertEqual(result.stdout, b"")
        self.assertDirectory(["text", kept])
        self.assertBytes(self.read_file(kept),
                         SIGNS_1251.decode("cp1251").encode("utf-16-le"),
                         "kept file")
        self.assertBytes(self.read_file("text"), SIGNS_UTF8[:5000],
                         "destination cut at the limit")
        self.assertEqual(os.stat(self.path(kept)).st_mode & 0o777, 0o600)

        # The translation the message names gives the whole result.
        recovered = self.run_qirva(["01", kept, "text"])
        self.assertEqual((recovered.status, recovered.stderr), (0, ""))
        self.assertBytes(self.read_file("text"), SIGNS_UTF8, "recovered text")

    def test_in_place_limit_in_the_decode_pass_leaves_the_source(self):
        # 40000 bytes of CP1251 make 80000 in the intermediate file.
        text = (RUSSIAN_1251 * 700)[:40000]
        self.write_file("text", text)
        result = self.run_qirva(["50", "text", "text"],
                                preexec_fn=limit_file_size(50000))
        self.assertEqual(result.status, 1, repr(result))
        self.assertRegex(
            result.stderr,
            r"^Can't write the intermediate file qirva\w{6}: File too large\n$")
        self.assertDirectory(["text"])
        self.assertBytes(self.read_file("text"), text, "source")

    def test_limit_on_another_destination_removes_the_intermediate(self):
        # Not in place: the source still holds the text, nothing is kept.
        self.write_file("src", SIGNS_1251)
        self.expect_file("dst")
        result = self.run_qirva(["51", "src", "dst"],
                                preexec_fn=limit_file_size(5000))
        self.assertEqual(result.status, 1, repr(result))
        self.assertEqual(result.stderr, "Can't write dst: File too large\n")
        self.assertDirectory(["src", "dst"])
        self.assertBytes(self.read_file("src"), SIGNS_1251, "source")
        self.assertBytes(self.read_file("dst"), SIGNS_UTF8[:5000], "destination")


class SignalTest(ReliabilityCase):
    def test_signal_while_reading_a_fifo_removes_the_intermediate(self):
        # The test holds the FIFO open for writing, so the decode pass waits
        # in read until the signal comes; the intermediate file exists then.
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signum.name):
                fifo = self.path("fifo")
                os.mkfifo(fifo)
                proc = subprocess.Popen(
                    [cli_support.QIRVA, "50", "fifo", "dst"], cwd=self.dir,
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE)
                writer = None
                try:
                    writer = os.open(fifo, os.O_WRONLY)
                    os.write(writer, RUSSIAN_1251)
                    self.wait_for_intermediates(1)
                    proc.send_signal(signum)
                    out, err = proc.communicate(timeout=20)
                finally:
                    if writer is not None:
                        os.close(writer)
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                self.assertEqual(proc.returncode, -signum, err)
                self.assertEqual((out, err), (b"", b""))
                self.assertDirectory(["fifo"])
                os.unlink(fifo)

    def test_reader_that_closes_early_ends_the_run_by_sigpipe(self):
        # 2 MB of UCS-2 output: far more than a pipe holds, so the encode
        # pass is still writing when the reader goes away.
        self.write_file("src", RUSSIAN_1251 * 20000)
        proc = subprocess.Popen([cli_support.QIRVA, "50", "src"], cwd=self.dir,
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            head = proc.stdout.read(16)
            proc.stdout.close()
            err = proc.stderr.read()
            proc.stderr.close()
            proc.wait(timeout=20)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertBytes(head, RUSSIAN_1251[:8].decode("cp1251").encode("utf-16-le"))
        self.assertEqual(proc.returncode, -signal.SIGPIPE, err)
        self.assertEqual(err, b"")
        self.assertDirectory(["src"])


class StandardStreamTest(ReliabilityCase):
    def test_usage_and_version_on_a_closed_or_full_output(self):
        # (shell command, why)
        cases = [
            ('exec "$0" >/dev/full', "usage text, full output"),
            ('exec "$0" -V >/dev/full', "version line, full output"),
            ('exec "$0" --help >&-', "usage text, closed output"),
            ('exec "$0" -V >&-', "version line, closed output"),
        ]
        for script, why in cases:
            with self.subTest(why=why):
                result = self.run_shell(script)
                reason = FULL if "full" in script else "Bad file descriptor"
                self.assertEqual(result.status, 1, repr(result))
                self.assertEqual(result.stderr,
                                 "Can't write standard output: %s\n" % reason)
                self.assertDirectory([])

    def test_conversion_with_a_closed_standard_stream(self):
        # A closed descriptor is taken by /dev/null opened the wrong way, so
        # it fails as closed, and no file of the run lands on it.
        self.write_file("src", RUSSIAN_1251)
        # (shell command, status, message, why)
        cases = [
            ('exec "$0" 50 src >&-', 1,
             "Can't write standard output: Bad file descriptor\n",
             "closed output"),
            ('exec "$0" 50 <&-', 2,
             "Can't read standard input: Bad file descriptor\n",
             "closed input"),
        ]
        for script, status, message, why in cases:
            with self.subTest(why=why):
                result = self.run_shell(script)
                self.assertEqual(result.status, status, repr(result))
                self.assertEqual(result.stderr, message)
                self.assertEqual(result.stdout, b"")
                self.assertDirectory(["src"])
                self.assertBytes(self.read_file("src"), RUSSIAN_1251, "source")


class WrongKindOfFileTest(ReliabilityCase):
    def test_directory_as_source_leaves_the_destination_alone(self):
        os.mkdir(self.path("dir"))
        self.expect_file("dir")
        self.write_file("dst", b"old destination")
        result = self.run_qirva(["52", "dir", "dst"])
        self.assertEqual(result.status, 2, repr(result))
        self.assertEqual(result.stderr, "Can't read dir: Is a directory\n")
        self.assertDirectory(["dir", "dst"])
        self.assertEqual(os.listdir(self.path("dir")), [])
        self.assertBytes(self.read_file("dst"), b"old destination", "destination")

    def test_full_device_as_destination(self):
        # More than a block of output, from a named source and from a pipe.
        data = RUSSIAN_1251 * 3000
        self.write_file("src", data)
        for args, stdin in ((["51", "src", "/dev/full"], b""),
                            (["51", "/dev/stdin", "/dev/full"], data)):
            with self.subTest(args=args):
                result = self.run_qirva(args, stdin=stdin)
                self.assertEqual(result.status, 1, repr(result))
                self.assertEqual(result.stderr,
                                 "Can't write /dev/full: %s\n" % FULL)
                self.assertDirectory(["src"])
                self.assertBytes(self.read_file("src"), data, "source")


class ConcurrencyTest(ReliabilityCase):
    def test_sixteen_runs_at_once(self):
        # Every run waits with its intermediate file made until all sixteen
        # have one, then all finish; half write a named destination.
        translations = ["50", "51", "52", "53", "54", "5G", "5E", "5F"] * 2
        texts = [RUSSIAN_1251 * (i + 1) + b"%d\n" % i for i in range(16)]
        procs = []
        try:
            for i, translation in enumerate(translations):
                args = [translation] + (["/dev/stdin", "out%d" % i] if i % 2 else [])
                if i % 2:
                    self.expect_file("out%d" % i)
                procs.append(subprocess.Popen(
                    [cli_support.QIRVA] + args, cwd=self.dir,
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE))
            for proc, text in zip(procs, texts):
                proc.stdin.write(text)
                proc.stdin.flush()
            names = self.wait_for_intermediates(16)
            self.assertEqual(len(set(names)), 16)
            results = [p.communicate(timeout=60) for p in procs]
        finally:
            for p in procs:
                if p.poll() is None:
                    p.kill()
                    p.wait()
        reference = []
        for i, (translation, text) in enumerate(zip(translations, texts)):
            # The same conversion alone, after the crowd, as the reference.
            alone = self.run_qirva([translation], stdin=text)
            self.assertEqual(alone.status, 0, repr(alone))
            reference.append(alone.stdout)
        oracle = {"50": "utf-16-le", "51": "utf-8", "52": "koi8-r",
                  "53": "cp866", "54": "iso8859-5", "5G": "utf-16-be"}
        for i, (proc, (out, err)) in enumerate(zip(procs, results)):
            with self.subTest(run=i, translation=translations[i]):
                self.assertEqual((proc.returncode, err), (0, b""))
                got = self.read_file("out%d" % i) if i % 2 else out
                if i % 2:
                    self.assertEqual(out, b"")
                codec = oracle.get(translations[i])
                if codec:
                    self.assertBytes(got, texts[i].decode("cp1251").encode(codec))
                self.assertBytes(got, reference[i])
        self.assertEqual(self.intermediates(), [])


if __name__ == "__main__":
    cli_support.main()
