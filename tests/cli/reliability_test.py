#!/usr/bin/env python3
"""End-to-end tests of the run under faults: file-size limits in either
pass, in place and not, signals while a run waits for input, a reader that
goes away, full and closed standard streams, a directory or /dev/full where a
file should be, and many runs at once in one directory.

Each case runs in a fresh directory and checks the exit status, the message,
what is left in the directory and the bytes of every file there."""

import fcntl
import os
import signal
import subprocess
import threading
import time

import cli_support
from fault_support import (FATAL_SIGNALS, FULL, RUSSIAN_1251, SIGNS_1251,
                           SIGNS_UTF8, ReliabilityCase, limit_file_size,
                           no_core_dump, signal_name)


@cli_support.posix_only("file-size limits")
class FileSizeLimitTest(ReliabilityCase):
    def test_in_place_limit_in_the_encode_pass_keeps_the_text(self):
        # Intermediate file 4000 bytes, UTF-8 result 6000: the limit of 5000
        # lets the decode pass through and stops the encode pass, after the
        # source was cut or written over. The intermediate file then holds
        # the only copy.
        limit = limit_file_size(5000)
        # (run, the destination as the message names it, why)
        cases = [
            (lambda: self.run_qirva(["51", "text", "text"], preexec_fn=limit),
             "text", "the source named as the destination"),
            (lambda: self.run_over(["51", "text"], "text", preexec_fn=limit),
             "standard output", "standard output open on the source"),
        ]
        for run, shown, why in cases:
            with self.subTest(why=why):
                self.write_file("text", SIGNS_1251)
                result = run()
                (kept,) = self.intermediates()
                self.expect_file(kept)
                self.assertEqual(result.status, 1, repr(result))
                self.assertEqual(
                    result.stderr,
                    "Can't write %s: File too large\n" % shown
                    + self.kept_message(kept, "01", why="The"))
                self.assertEqual(result.stdout, b"")
                self.assertDirectory(["text", kept])
                self.assertBytes(self.read_file(kept),
                                 SIGNS_1251.decode("cp1251").encode("utf-16-le"),
                                 "kept file")
                self.assertBytes(self.read_file("text"), SIGNS_UTF8[:5000],
                                 "destination stopped at the limit")
                self.assertEqual(os.stat(self.path(kept)).st_mode & 0o777, 0o600)

                # The translation the message names gives the whole result.
                self.assertRecovers(kept, "01", SIGNS_UTF8)
                self.expected_files.discard(kept)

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


@cli_support.posix_only("named signals")
class SignalTest(ReliabilityCase):
    def held_on_fifo(self, preexec_fn=None):
        """Runs 50 from a FIFO that the test holds open for writing, so that
        the decode pass waits in read with its intermediate file made, and
        yields the process and the FIFO's write end. Leaves the directory as
        it was."""
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        proc = writer = None
        try:
            proc = self.start(["50", "fifo", "dst"], preexec_fn=preexec_fn)
            writer = os.open(fifo, os.O_WRONLY)
            os.write(writer, RUSSIAN_1251)
            self.wait_for_intermediates(1)
            return proc, writer
        except BaseException:
            if writer is not None:
                os.close(writer)
            raise
        finally:
            os.unlink(fifo)

    def test_signal_while_reading_a_fifo_removes_the_intermediate(self):
        for signum in FATAL_SIGNALS:
            with self.subTest(signal=signal_name(signum)):
                proc, writer = self.held_on_fifo()
                try:
                    proc.send_signal(signum)
                    out, err = proc.communicate(timeout=20)
                finally:
                    os.close(writer)
                self.assertEqual(proc.returncode, -signum, err)
                self.assertEqual((out, err), (b"", b""))
                self.assertDirectory([])

    def test_signal_ignored_or_blocked_by_the_caller_stays_so(self):
        # As under nohup: the run goes on to its end, with the whole text.
        # The signal comes after the intermediate file was made, which once
        # unblocked the blocked ones.
        def ignoring(signum):
            def apply():
                no_core_dump()
                signal.signal(signum, signal.SIG_IGN)
            return apply

        def blocking(signum):
            def apply():
                no_core_dump()
                signal.pthread_sigmask(signal.SIG_BLOCK, [signum])
            return apply

        self.expect_file("dst")
        for signum in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT,
                       signal.SIGTERM, signal.SIGUSR1, signal.SIGPIPE):
            for how, preexec in (("ignored", ignoring), ("blocked", blocking)):
                with self.subTest(signal=signal_name(signum), how=how):
                    proc, writer = self.held_on_fifo(preexec(signum))
                    try:
                        proc.send_signal(signum)
                        # Time for a wrongly installed handler to act.
                        time.sleep(0.05)
                    finally:
                        os.close(writer)
                    out, err = proc.communicate(timeout=20)
                    self.assertEqual((proc.returncode, out, err), (0, b"", b""))
                    self.assertBytes(self.read_file("dst"),
                                     RUSSIAN_1251.decode("cp1251").encode("utf-16-le"))
                    self.assertDirectory(["dst"])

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
                self.assertRegex(result.stderr, "^Can't write standard output: %s\n$"
                                 % cli_support.reason(reason))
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
                what, because = message.split(": ")
                self.assertRegex(result.stderr, "^%s: %s\n$"
                                 % (what, cli_support.reason(because[:-1])))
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
        self.assertRegex(result.stderr, "^Can't read dir: %s\n$"
                         % cli_support.reason("Is a directory"))
        self.assertDirectory(["dir", "dst"])
        self.assertEqual(os.listdir(self.path("dir")), [])
        self.assertBytes(self.read_file("dst"), b"old destination", "destination")

    @cli_support.posix_only("/dev/full")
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


class WriteErrorTest(ReliabilityCase):
    def test_refused_write_is_told_as_a_write(self):
        # A memory file sealed against growing refuses every write with
        # EPERM: the failure is the destination's, not the intermediate
        # file's, whether it is standard output or named.
        self.write_file("src", RUSSIAN_1251)
        for args, name in ((["51", "src"], "standard output"),
                           (["51", "src", "/dev/stdout"], "/dev/stdout")):
            if cli_support.WINDOWS and name == "/dev/stdout":
                continue  # POSIX only: /dev/stdout
            with self.subTest(destination=name):
                sealed = os.memfd_create("sealed", os.MFD_ALLOW_SEALING)
                try:
                    fcntl.fcntl(sealed, fcntl.F_ADD_SEALS, fcntl.F_SEAL_GROW)
                    proc = subprocess.run([cli_support.QIRVA] + args, cwd=self.dir,
                                          stdin=subprocess.DEVNULL, stdout=sealed,
                                          stderr=subprocess.PIPE)
                    self.assertEqual(os.fstat(sealed).st_size, 0)
                finally:
                    os.close(sealed)
                self.assertEqual(proc.returncode, 1, proc.stderr)
                self.assertRegex(proc.stderr.decode(), "^Can't write %s: %s\n$"
                                 % (name, cli_support.reason("Operation not permitted")))
                self.assertDirectory(["src"])


@cli_support.posix_only("Windows names hold no control characters, and a backslash parts them")
class ControlCharacterNameTest(ReliabilityCase):
    def test_control_bytes_in_names_are_escaped(self):
        self.write_file("src", RUSSIAN_1251)
        self.write_file("signs", SIGNS_1251[:100])
        # (name as given, name as shown)
        names = [
            ("\x1b]0;owned\x07", "\\x1b]0;owned\\x07"),
            ("two\nlines", "two\\x0alines"),
            ("tab\tand\x7fdel\r", "tab\\x09and\\x7fdel\\x0d"),
            # Without control bytes a name is shown as it is.
            ("файл \\x41 $'x'", "файл \\x41 $'x'"),
        ]
        for name, shown in names:
            with self.subTest(name=name):
                # (arguments, message, status, a directory by that name, why)
                cases = [
                    (["52", name], "Can't open %s for read\n", 2, False,
                     "missing source"),
                    (["52", "src", os.path.join(name, "x")],
                     "Can't open %s/x for write\n", 1, False, "no such directory"),
                    (["52", name, "dst"], "Can't read %s: Is a directory\n", 2, True,
                     "directory as source"),
                ]
                for args, message, status, directory, why in cases:
                    if directory:
                        os.mkdir(self.path(name))
                    result = self.run_qirva(args)
                    if directory:
                        os.rmdir(self.path(name))
                    self.assertEqual(result.status, status, why)
                    self.assertEqual(result.stderr.encode("latin-1"),
                                     (message % shown).encode(), why)
                # 200 bytes in the intermediate file, 300 in the destination.
                result = self.run_qirva(["51", "signs", name],
                                        preexec_fn=limit_file_size(250))
                self.assertEqual(result.status, 1)
                self.assertEqual(result.stderr.encode("latin-1"),
                                 ("Can't write %s: File too large\n" % shown).encode())
                os.unlink(self.path(name))
                self.assertDirectory(["src", "signs"])


class NonBlockingStreamTest(ReliabilityCase):
    """Standard input and output that the caller left O_NONBLOCK, with the
    other end slow: the run waits for them instead of failing."""

    def slow_writer(self, fd, data, chunk=4096):
        def run():
            with os.fdopen(fd, "wb", buffering=0) as f:
                for i in range(0, len(data), chunk):
                    f.write(data[i:i + chunk])
                    time.sleep(0.001)
        thread = threading.Thread(target=run)
        thread.start()
        return thread

    def slow_reader(self, fd, delay=0.05):
        got = []

        def run():
            time.sleep(delay)
            with os.fdopen(fd, "rb", buffering=0) as f:
                while True:
                    piece = f.read(4096)
                    if not piece:
                        break
                    got.append(piece)
                    time.sleep(0.0005)
        thread = threading.Thread(target=run)
        thread.start()
        return thread, got

    def test_non_blocking_pipes_are_waited_for(self):
        text = RUSSIAN_1251 * 2000
        expected = text.decode("cp1251").encode("utf-16-le")
        in_r, in_w = os.pipe()
        out_r, out_w = os.pipe()
        os.set_blocking(in_r, False)
        os.set_blocking(out_w, False)
        writer = self.slow_writer(in_w, text)
        reader, got = self.slow_reader(out_r)
        try:
            proc = subprocess.run([cli_support.QIRVA, "50"], cwd=self.dir,
                                  stdin=in_r, stdout=out_w,
                                  stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(in_r)
            os.close(out_w)
            writer.join()
            reader.join()
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertBytes(b"".join(got), expected)

    def test_usage_text_on_a_full_non_blocking_pipe(self):
        out_r, out_w = os.pipe()
        os.set_blocking(out_w, False)
        filler = b""
        while True:
            try:
                n = os.write(out_w, b"x" * 4096)
            except BlockingIOError:
                break
            filler += b"x" * n
        reader, got = self.slow_reader(out_r)
        try:
            proc = subprocess.run([cli_support.QIRVA, "--help"], cwd=self.dir,
                                  stdout=out_w, stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(out_w)
            reader.join()
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        usage = self.run_qirva(["--help"]).stdout
        self.assertBytes(b"".join(got), filler + usage)


@cli_support.posix_only("/dev/stdin")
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
