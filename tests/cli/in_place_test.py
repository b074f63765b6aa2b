#!/usr/bin/env python3
"""End-to-end tests of the runs in which the intermediate file comes to hold
the only copy of the text: a file converted in place, or a destination cut
while the source was a pipe. Signals in the encode pass, a destination open
that waits, two in-place runs of one file at once, the order of the syncs, a
full file system and a file-size limit; each checks the status, the message
byte for byte, what is left in the directory, and that the advised recovery
gives the whole text."""

import fcntl
import os
import random
import re
import shutil
import signal
import subprocess
import time
import unittest

import cli_support
from fault_support import (BLOCK, FATAL_SIGNALS, FULL, RUSSIAN_1251,
                           SIGNS_1251, ReliabilityCase, limit_file_size,
                           signal_name, stop, stop_in_encode_pass)


def utf8_of(text_1251):
    return text_1251.decode("cp1251").encode()


def ucs2_of(text_1251):
    return text_1251.decode("cp1251").encode("utf-16-le")


class InPlaceCase(ReliabilityCase):
    # Sources of about 1, 4 and 18 MB: the encode pass of the smallest is
    # caught on most machines, the larger ones are there for fast ones.
    COPIES = (20000, 80000, 320000)

    def catch_in_encode_pass(self, args, prepare, destination="text"):
        """Starts the run `args` on a text that prepare(text) lays out (it
        returns the destination's size before the run and the Popen keyword
        arguments) and stops it in its encode pass of 51. Returns the stopped
        process and the text."""
        for copies in self.COPIES:
            text = RUSSIAN_1251 * copies
            size_before, kwargs = prepare(text)
            proc = self.start(args, catchable=True, **kwargs)
            if stop_in_encode_pass(proc, self.path(destination), size_before,
                                   len(utf8_of(text))):
                return proc, text
            self.assertEqual(proc.wait(timeout=60), 0)
        self.fail("the encode pass went by too fast to catch")

    def in_place_text(self, text):
        self.write_file("text", text)
        return len(text), {}

    def piped_text(self, text):
        """The text from a pipe, through cat, into an existing file p."""
        self.write_file("p", b"old contents of p\n")
        self.write_file("src", text)
        cat = subprocess.Popen(["cat", self.path("src")], stdout=subprocess.PIPE)
        self.addCleanup(cat.wait)
        self.addCleanup(cat.stdout.close)
        return len(b"old contents of p\n"), {"stdin": cat.stdout}

    def finish_with(self, proc, signum):
        os.kill(proc.pid, signum)
        os.kill(proc.pid, signal.SIGCONT)
        out, err = proc.communicate(timeout=60)
        return proc.returncode, out, err.decode("latin-1")


@cli_support.posix_only("named signals")
class SignalInEncodePassTest(InPlaceCase):
    def test_signal_in_place_keeps_the_text_and_says_how_to_convert_it(self):
        for signum in FATAL_SIGNALS:
            with self.subTest(signal=signal_name(signum)):
                proc, text = self.catch_in_encode_pass(
                    ["51", "text", "text"], self.in_place_text)
                status, out, err = self.finish_with(proc, signum)
                (kept,) = self.intermediates()
                self.expect_file(kept)
                self.assertEqual(status, -signum, err)
                self.assertEqual(out, b"")
                self.assertEqual(err, self.kept_message(kept, "01"))
                self.assertDirectory(["text", kept])
                self.assertBytes(self.read_file(kept), ucs2_of(text), "kept file")
                cut = self.read_file("text")
                self.assertLess(len(cut), len(utf8_of(text)))
                self.assertBytes(cut, utf8_of(text)[:len(cut)], "cut text")
                self.assertRecovers(kept, "01", utf8_of(text))

    def test_signal_in_place_on_standard_output_keeps_the_text(self):
        # qirva 51 text 1<>text: the output writes the text over from its
        # start, without a cut; once the output outgrows the text, only the
        # intermediate file holds the text.
        def prepare(text):
            self.write_file("text", text)
            over = os.open(self.path("text"), os.O_RDWR)
            self.addCleanup(os.close, over)
            return len(text), {"stdout": over}
        proc, text = self.catch_in_encode_pass(["51", "text"], prepare)
        status, out, err = self.finish_with(proc, signal.SIGHUP)
        (kept,) = self.intermediates()
        self.expect_file(kept)
        self.assertEqual((status, out), (-signal.SIGHUP, None), err)
        self.assertEqual(err, self.kept_message(kept, "01"))
        self.assertDirectory(["text", kept])
        self.assertBytes(self.read_file(kept), ucs2_of(text), "kept file")
        written = self.read_file("text")
        self.assertLess(len(written), len(utf8_of(text)))
        self.assertBytes(written, utf8_of(text)[:len(written)], "written text")
        self.assertRecovers(kept, "01", utf8_of(text))

    def test_signal_with_a_piped_source_keeps_the_text(self):
        # cat src | qirva 51 /dev/stdin p: once p is cut, the pipe cannot
        # give the text again.
        proc, text = self.catch_in_encode_pass(
            ["51", "/dev/stdin", "p"], self.piped_text, destination="p")
        status, out, err = self.finish_with(proc, signal.SIGTERM)
        (kept,) = self.intermediates()
        self.expect_file(kept)
        self.assertEqual((status, out), (-signal.SIGTERM, b""), err)
        self.assertEqual(err, self.kept_message(kept, "01"))
        self.assertDirectory(["src", "p", kept])
        self.assertBytes(self.read_file(kept), ucs2_of(text), "kept file")
        self.assertRecovers(kept, "01", utf8_of(text), destination="p")

    def test_signal_with_a_source_still_whole_keeps_nothing(self):
        def prepare(text):
            self.write_file("src", text)
            self.expect_file("dst")
            return None, {}
        proc, text = self.catch_in_encode_pass(["51", "src", "dst"], prepare,
                                               destination="dst")
        status, out, err = self.finish_with(proc, signal.SIGINT)
        self.assertEqual((status, out, err), (-signal.SIGINT, b"", ""))
        self.assertDirectory(["src", "dst"])
        self.assertBytes(self.read_file("src"), text, "source")


@cli_support.posix_only("FIFOs and named signals")
class BlockedOpenTest(InPlaceCase):
    def test_signal_while_the_destination_open_waits_leaves_the_source(self):
        # The test holds a read lease on the file: the run's open for writing
        # waits until the lease is given up. Nothing is cut yet, so a signal
        # there leaves the file whole and keeps no intermediate file.
        text = RUSSIAN_1251 * 100
        self.write_file("text", text)
        broken = []
        old = signal.signal(signal.SIGIO, lambda *_: broken.append(True))
        self.addCleanup(signal.signal, signal.SIGIO, old)
        lessor = os.open(self.path("text"), os.O_RDONLY)
        self.addCleanup(os.close, lessor)
        try:
            fcntl.fcntl(lessor, fcntl.F_SETLEASE, fcntl.F_RDLCK)
        except OSError as e:
            self.skipTest("no leases here: %s" % e)
        proc = self.start(["51", "text", "text"])
        deadline = time.monotonic() + 20
        while not broken and proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.001)
        self.assertTrue(broken, "the run's open did not wait for the lease")
        self.assertEqual(len(self.intermediates()), 1)
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=20)
        fcntl.fcntl(lessor, fcntl.F_SETLEASE, fcntl.F_UNLCK)
        self.assertEqual((proc.returncode, out, err), (-signal.SIGTERM, b"", b""))
        self.assertDirectory(["text"])
        self.assertBytes(self.read_file("text"), text, "source")


class TwoRunsAtOnceTest(InPlaceCase):
    def converted_twice(self, text):
        """What two runs of 51 one after the other make of the text."""
        scratch = self.write_file("scratch", text)
        for _ in range(2):
            self.assertEqual(self.run_qirva(["51", "scratch", "scratch"]).status, 0)
        twice = self.read_file("scratch")
        os.unlink(scratch)
        self.expected_files.discard("scratch")
        return twice

    def lock_waiters(self, pid):
        with open("/proc/locks") as f:
            return [line for line in f if "->" in line and
                    (" %d " % pid) in line]

    def test_second_run_waits_for_the_first(self):
        # The first run is stopped after it cut the file; the second, started
        # then, must wait for it rather than read the cut file.
        first, text = self.catch_in_encode_pass(["51", "text", "text"],
                                                self.in_place_text)
        second = self.start(["51", "text", "text"])
        deadline = time.monotonic() + 20
        while (second.poll() is None and not self.lock_waiters(second.pid)
               and time.monotonic() < deadline):
            time.sleep(0.001)
        self.assertIsNone(second.poll(), "the second run did not wait")
        os.kill(first.pid, signal.SIGCONT)
        results = [p.communicate(timeout=60) for p in (first, second)]
        self.assertEqual([(p.returncode, r) for p, r in zip((first, second), results)],
                         [(0, (b"", b""))] * 2)
        self.assertBytes(self.read_file("text"), self.converted_twice(text))
        self.assertDirectory(["text"])

    def test_pairs_started_at_random_moments(self):
        # Whichever run comes second converts the first one's result.
        rng = random.Random(13)
        text = RUSSIAN_1251 * 20000
        twice = self.converted_twice(text)
        for pair in range(12):
            with self.subTest(pair=pair):
                self.write_file("text", text)
                first = self.start(["51", "text", "text"])
                time.sleep(rng.uniform(0, 0.01))
                second = self.start(["51", "text", "text"])
                for proc in (first, second):
                    out, err = proc.communicate(timeout=60)
                    self.assertEqual((proc.returncode, out, err), (0, b"", b""))
                self.assertBytes(self.read_file("text"), twice)
                self.assertDirectory(["text"])

    @unittest.skipUnless(shutil.which("flock"), "flock is not installed")
    def test_a_run_under_flock_of_the_file_itself(self):
        # flock(1) locks the file and hands its descriptor down: the run
        # is held for by its caller and must not wait for that lock.
        text = RUSSIAN_1251 * 10
        self.write_file("text", text)
        for lock in ("-x", "-s"):
            with self.subTest(lock=lock):
                self.write_file("text", text)
                proc = subprocess.run(
                    ["flock", lock, "text", cli_support.QIRVA, "51", "text", "text"],
                    cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    timeout=20)
                self.assertEqual((proc.returncode, proc.stdout, proc.stderr),
                                 (0, b"", b""))
                self.assertBytes(self.read_file("text"), utf8_of(text))
                self.assertDirectory(["text"])

    def test_a_reader_waits_for_an_in_place_run(self):
        first, text = self.catch_in_encode_pass(["51", "text", "text"],
                                                self.in_place_text)
        self.expect_file("copy")
        reader = self.start(["11", "text", "copy"])
        deadline = time.monotonic() + 20
        while (reader.poll() is None and not self.lock_waiters(reader.pid)
               and time.monotonic() < deadline):
            time.sleep(0.001)
        os.kill(first.pid, signal.SIGCONT)
        for proc in (first, reader):
            out, err = proc.communicate(timeout=60)
            self.assertEqual((proc.returncode, out, err), (0, b"", b""))
        self.assertBytes(self.read_file("copy"), utf8_of(text))


@unittest.skipUnless(shutil.which("strace"), "strace is not installed")
@cli_support.posix_only("strace")
class SyncOrderTest(InPlaceCase):
    def traced(self, args):
        result, calls = self.run_traced(
            args, ["-e", "trace=openat,ftruncate,fdatasync,fsync,close,unlink,"
                   "write,rt_sigprocmask"])
        self.assertEqual(result.status, 0, result.stderr)
        return calls

    def test_in_place_syncs_before_cutting_and_before_removing(self):
        text = RUSSIAN_1251 * 3000
        self.write_file("text", text)
        calls = self.traced(["51", "text", "text"])
        fd_of = {}
        for line in calls:
            m = re.match(r'openat\(AT_FDCWD, "([^"]*)",.*= (\d+)$', line)
            if m:
                fd_of.setdefault(m.group(1), []).append(m.group(2))
        (intermediate,) = [n for n in fd_of if cli_support.INTERMEDIATE.match(n)]
        work = fd_of[intermediate][0]
        destination = fd_of["text"][-1]

        def index(pattern, after=-1):
            for i, line in enumerate(calls):
                if i > after and re.match(pattern, line):
                    return i
            self.fail("no %s after call %d in\n%s"
                      % (pattern, after, "\n".join(calls)))

        # Each call is looked for after the one before it.
        synced = index(r"fdatasync\(%s\) += 0" % work)
        directory = index(r"fsync\(\d+\) += 0", synced)
        cut = index(r"ftruncate\(%s, 0\) += 0" % destination, directory)
        done = index(r"fdatasync\(%s\) += 0" % destination, cut)
        closed = index(r"close\(%s\) += 0" % destination, done)
        removed = index(r'unlink\("%s"\) += 0' % intermediate, closed)
        # The last block goes out with the signals blocked, and they stay
        # blocked until the intermediate file is gone.
        last_write = max(i for i, line in enumerate(calls)
                         if line.startswith("write(%s," % destination))
        blocked = max(i for i, line in enumerate(calls[:last_write])
                      if line.startswith("rt_sigprocmask(SIG_BLOCK, "))
        self.assertLess(cut, blocked)
        # The run started with no signal blocked, so the mask it restores
        # is the empty one.
        self.assertEqual([line for line in calls[blocked:removed]
                          if line.startswith(("rt_sigprocmask(SIG_SETMASK, [],",
                                              "rt_sigprocmask(SIG_UNBLOCK"))], [])
        self.assertBytes(self.read_file("text"), utf8_of(text))

    def test_other_runs_add_no_sync(self):
        self.write_file("src", RUSSIAN_1251)
        self.expect_file("dst")
        calls = self.traced(["51", "src", "dst"])
        self.assertEqual([c for c in calls if re.match(r"f(data)?sync", c)], [])


@unittest.skipUnless(shutil.which("strace"), "strace is not installed")
@cli_support.posix_only("faults injected by strace")
class SyncFailureTest(InPlaceCase):
    """Faults injected into the syncs of an in-place run."""

    def run_with_fault(self, fault, text):
        self.write_file("text", text)
        result, _ = self.run_traced(["51", "text", "text"],
                                    ["-e", "trace=fdatasync,fsync",
                                     "-e", "inject=" + fault])
        return result

    def test_a_failed_sync_before_the_cut_leaves_the_text_whole(self):
        # (fault, the reason told, why)
        cases = [
            ("fdatasync:error=EIO:when=1", "Input/output error",
             "the intermediate file's bytes"),
            ("fsync:error=EIO", "Input/output error", "its name in the directory"),
            ("fsync:error=ENOSPC", FULL, "its name, on a full file system"),
        ]
        text = RUSSIAN_1251 * 100
        for fault, reason, why in cases:
            with self.subTest(why=why):
                result = self.run_with_fault(fault, text)
                self.assertEqual(result.status, 1, repr(result))
                self.assertRegex(result.stderr,
                                 r"^Can't write the intermediate file "
                                 r"qirva\w{6}: %s\n$" % reason)
                self.assertDirectory(["text"])
                self.assertBytes(self.read_file("text"), text, "source")

    def test_a_file_system_that_cannot_sync_converts(self):
        # A sync refused as not supported has nothing to wait for.
        # (fault, why)
        cases = [
            ("fdatasync:error=EINVAL:when=1", "the intermediate file's bytes"),
            ("fsync:error=EINVAL", "its name in the directory"),
            ("fsync:error=EOPNOTSUPP", "its name, told as not supported"),
            ("fdatasync:error=EINVAL:when=2", "the destination"),
        ]
        text = RUSSIAN_1251 * 100
        for fault, why in cases:
            with self.subTest(why=why):
                result = self.run_with_fault(fault, text)
                self.assertEqual((result.status, result.stderr), (0, ""))
                self.assertDirectory(["text"])
                self.assertBytes(self.read_file("text"), utf8_of(text))

    def test_a_failed_sync_of_the_destination_keeps_the_text(self):
        text = RUSSIAN_1251 * 100
        result = self.run_with_fault("fdatasync:error=EIO:when=2", text)
        (kept,) = self.intermediates()
        self.expect_file(kept)
        self.assertEqual(result.status, 1, repr(result))
        self.assertEqual(result.stderr, "Can't write text: Input/output error\n"
                         + self.kept_message(kept, "01", why="The"))
        self.assertDirectory(["text", kept])
        self.assertBytes(self.read_file(kept), ucs2_of(text), "kept file")
        self.assertRecovers(kept, "01", utf8_of(text))


@cli_support.posix_only("file-size limits")
class FileSizeLimitTest(InPlaceCase):
    def test_the_advised_translation_carries_the_mode_letter(self):
        # KOI8-R has no numero sign: in mode u each becomes an escape of
        # eight bytes, so the result outgrows the intermediate file.
        text = "\u2116".encode("cp1251") * 2000
        self.write_file("text", text)
        result = self.run_qirva(["52u", "text", "text"],
                                preexec_fn=limit_file_size(5000))
        (kept,) = self.intermediates()
        self.expect_file(kept)
        self.assertEqual(result.status, 1, repr(result))
        self.assertEqual(result.stderr, "Can't write text: File too large\n"
                         + self.kept_message(kept, "02u", why="The"))
        self.assertRecovers(kept, "02u", b"[U+2116]" * 2000)

    def test_piped_source_and_a_cut_destination(self):
        # (limit, what is left of p, whether the text is kept, why)
        utf8 = utf8_of(SIGNS_1251)
        cases = [
            (5000, utf8[:5000], True, "limit in the encode pass"),
            (3000, b"old contents of p\n", False, "limit in the decode pass"),
        ]
        for limit, left, kept_expected, why in cases:
            with self.subTest(why=why):
                self.write_file("p", b"old contents of p\n")
                result = self.run_qirva(["51", "/dev/stdin", "p"], stdin=SIGNS_1251,
                                        preexec_fn=limit_file_size(limit))
                self.assertEqual(result.status, 1, repr(result))
                self.assertBytes(self.read_file("p"), left, "p")
                if not kept_expected:
                    self.assertRegex(result.stderr,
                                     r"^Can't write the intermediate file "
                                     r"qirva\w{6}: File too large\n$")
                    self.assertDirectory(["p"])
                    continue
                (kept,) = self.intermediates()
                self.expect_file(kept)
                self.assertEqual(result.stderr, "Can't write p: File too large\n"
                                 + self.kept_message(kept, "01", why="The"))
                self.assertRecovers(kept, "01", utf8, destination="p")


@unittest.skipUnless(shutil.which("unshare"), "unshare is not installed")
@cli_support.posix_only("faults injected by strace")
class FullFileSystemTest(InPlaceCase):
    def test_full_file_system_in_the_encode_pass(self):
        # A file system of 64 KiB of its own: the intermediate file of 8000
        # bytes fits, the names listing of 4000 characters does not.
        mount = os.path.join(self.dir, "small")
        os.mkdir(mount)
        self.expect_file("small")
        out = os.path.join(self.dir, "out")
        os.mkdir(out)
        self.expect_file("out")
        with open(os.path.join(out, "text"), "wb") as f:
            f.write(RUSSIAN_1251 * 70)
        script = ('mount -t tmpfs -o size=64k tmpfs "$1" || exit 99; cd "$1"; '
                  'cp "$2/text" text; "$0" 5F text text; echo $? >"$2/status"; '
                  'cp qirva* "$2/" 2>/dev/null; cp text "$2/cut"')
        for unshare in (["unshare", "-m"], ["unshare", "-Urm"]):
            proc = subprocess.run(unshare + ["sh", "-c", script, cli_support.QIRVA,
                                             mount, out],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if proc.returncode == 0:
                break
        else:
            self.skipTest("cannot mount a small file system here")
        (kept,) = [n for n in os.listdir(out) if cli_support.INTERMEDIATE.match(n)]
        with open(os.path.join(out, "status")) as f:
            self.assertEqual(f.read(), "1\n")
        self.assertEqual(
            proc.stderr.decode("latin-1"),
            "Can't write text: %s\n"
            "The text is kept in %s; translation 0F converts it\n"
            "Converting it needs as much free space again: free some, or write "
            "the result to another file system\n"
            % (FULL, os.path.join(os.path.realpath(mount), kept)))
        with open(os.path.join(out, kept), "rb") as f:
            self.assertBytes(f.read(), ucs2_of(RUSSIAN_1251 * 70), "kept file")
        # The advice, followed on a file system with room.
        recovered = self.run_qirva(["0F", os.path.join("out", kept), "names"])
        self.expect_file("names")
        names = self.run_qirva(["5F", os.path.join("out", "text"), "expected"])
        self.expect_file("expected")
        self.assertEqual((recovered.status, names.status), (0, 0))
        self.assertBytes(self.read_file("names"), self.read_file("expected"))


if __name__ == "__main__":
    cli_support.main()
