"""Shared support for the end-to-end tests of the qirva binary.

Each test file runs as `python3 FILE_test.py PATH_TO_QIRVA`. Every case runs
the binary in a fresh temporary directory, because a conversion creates its
intermediate file in the current directory, and checks afterwards that
nothing but the expected files is left there.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

QIRVA = None

# Set for the Windows build, whose programs the tests run under Wine.
WINDOWS = os.environ.get("QIRVA_WINDOWS") == "1"


def posix_only(why):
    """Skips a test of behaviour that Windows does not share."""
    return unittest.skipIf(WINDOWS, "POSIX only: " + why)


def reason(text):
    """The reason a message gives, as a pattern: glibc's text on POSIX; on
    Windows the system's own, any one line."""
    return "[^\n]+" if WINDOWS else re.escape(text)


def project_version():
    """The version as the build defines it, in the project() line of the
    top-level CMakeLists.txt, such as "2.10"."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    with open(os.path.join(top, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"^project\(qirva VERSION (\d+\.\d+)\b", f.read(), re.M)
    if found is None:
        raise RuntimeError("no version in the project() line of CMakeLists.txt")
    return found.group(1)


VERSION = project_version()

INTERMEDIATE = re.compile(r"^qirva[A-Za-z0-9]{6}$")


def hexdump(data, limit=64):
    return " ".join("%02x" % b for b in data[:limit]) + (" ..." if len(data) > limit else "")


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


class Result:
    def __init__(self, status, stdout, stderr):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr

    def __repr__(self):
        return "status %d, stdout %s, stderr %r" % (
            self.status, hexdump(self.stdout), self.stderr)


class QirvaTestCase(unittest.TestCase):
    """Runs qirva in a private directory per test."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qirva-cli-")
        self.expected_files = set()

    def tearDown(self):
        try:
            left = sorted(set(os.listdir(self.dir)) - self.expected_files)
            self.assertEqual(left, [], "files left behind in the run directory")
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write_file(self, name, data):
        """Creates an input file that the test expects to stay."""
        with open(self.path(name), "wb") as f:
            f.write(data)
        self.expected_files.add(name)
        return self.path(name)

    def read_file(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def expect_file(self, name):
        """Declares a file the run is meant to leave, such as its destination."""
        self.expected_files.add(name)

    def run_qirva(self, args, stdin=b"", env=None, preexec_fn=None, timeout=60):
        proc = subprocess.run(
            [QIRVA] + list(args), input=stdin, cwd=self.dir,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
            preexec_fn=preexec_fn, timeout=timeout)
        return Result(proc.returncode, proc.stdout, proc.stderr.decode("latin-1"))

    def assertBytes(self, actual, expected, what="output"):
        if actual != expected:
            i = first_difference(actual, expected)
            self.fail("%s differs at offset %d (lengths %d, %d):\n  got      %s\n  expected %s"
                      % (what, i, len(actual), len(expected),
                         hexdump(actual[i:]), hexdump(expected[i:])))

    def convert(self, translation, data, stderr="", status=0, mode_args=None):
        """Converts data from standard input to standard output and checks
        the status and the report; returns the output bytes."""
        result = self.run_qirva([translation], stdin=data)
        self.assertEqual(result.status, status, repr(result))
        self.assertEqual(result.stderr, stderr, repr(result))
        return result.stdout

    def convert_files(self, translation, data, stderr="", status=0):
        """The same through a named source and destination."""
        self.write_file("src", data)
        self.expect_file("dst")
        result = self.run_qirva([translation, "src", "dst"])
        self.assertEqual(result.status, status, repr(result))
        self.assertEqual(result.stderr, stderr, repr(result))
        self.assertEqual(result.stdout, b"")
        return self.read_file("dst")


def main():
    global QIRVA
    if len(sys.argv) < 2:
        sys.exit("usage: %s PATH_TO_QIRVA [unittest args]" % sys.argv[0])
    QIRVA = os.path.abspath(sys.argv.pop(1))
    unittest.main()
