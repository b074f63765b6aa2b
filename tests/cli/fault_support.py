"""Support for the end-to-end tests of runs under faults: a base case that
looks at what a run leaves in its directory, and ways to hold a run at a
chosen moment so that a signal or a second run meets it there."""

import os
import resource
import signal
import subprocess
import time

import cli_support
from cli_support import QirvaTestCase

# Every signal whose default action ends the process and that the program
# catches to clean up before it ends by the same signal.
FATAL_SIGNALS = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGPIPE,
                 signal.SIGALRM, signal.SIGTERM, signal.SIGUSR1, signal.SIGUSR2,
                 signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO,
                 signal.SIGPWR, signal.SIGRTMIN, signal.SIGRTMIN + 5,
                 signal.SIGRTMAX]

# The numero and euro signs are one byte in CP1251, two in the intermediate
# file and three in UTF-8, so a translation 51 of them grows in each pass.
SIGNS_1251 = "\u2116\u20ac".encode("cp1251") * 1000
SIGNS_UTF8 = SIGNS_1251.decode("cp1251").encode()
RUSSIAN_1251 = "Широкая электрификация южных губерний даст мощный толчок.\n".encode("cp1251")

FULL = "No space left on device"
BLOCK = 65536


def limit_file_size(size):
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return apply


def no_core_dump():
    """SIGQUIT and SIGXCPU end the process with a core dump; none is wanted
    in the run directory."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def idle_on(cpu):
    """For a run that the test wants to catch at a moment: it runs on one
    CPU, which the test shares, and only when the test does not, so that
    between the test's look at its progress and the test's signal it cannot
    move on."""
    def apply():
        no_core_dump()
        os.sched_setaffinity(0, {cpu})
        os.sched_setscheduler(0, os.SCHED_IDLE, os.sched_param(0))
    return apply


def process_state(pid):
    """The state letter of /proc/PID/stat ("T" when stopped), or None once
    the process is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def stop(proc):
    """Stops the process and waits until it is stopped. False if it ended
    first."""
    os.kill(proc.pid, signal.SIGSTOP)
    while True:
        state = process_state(proc.pid)
        if state in ("T", "t"):
            return True
        if state in (None, "Z"):
            return False
        time.sleep(0.0005)


def signal_name(signum):
    """The name of a signal, real-time ones included, for test messages."""
    try:
        return signal.Signals(signum).name
    except ValueError:
        return "SIGRTMIN+%d" % (signum - signal.SIGRTMIN)


def file_size(path):
    try:
        return os.stat(path).st_size
    except FileNotFoundError:
        return None


def stop_in_encode_pass(proc, destination, size_before, final_size):
    """Stops the run while it writes the destination: the destination has
    been cut or outgrown (its size is no longer size_before) and more than a
    block is still to come, so the last write has not begun. Returns True
    with the process stopped there, or False (the process running again or
    ended) when the pass went by too fast to catch."""
    last_chance = final_size - BLOCK
    while proc.poll() is None:
        size = file_size(destination)
        if size is None or size == size_before or size > last_chance:
            # Gives the run the shared CPU for a moment.
            time.sleep(0.0002)
            continue
        if not stop(proc):
            return False
        size = file_size(destination)
        if size != size_before and size <= last_chance:
            return True
        os.kill(proc.pid, signal.SIGCONT)
        return False
    return False


class ReliabilityCase(QirvaTestCase):
    def realdir(self):
        return os.path.realpath(self.dir)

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

    def run_over(self, args, name, preexec_fn=None):
        """Runs with standard output open for reading and writing on the named
        file, as the shell's 1<>NAME opens it: the output writes the file
        over from its start and never cuts it."""
        fd = os.open(self.path(name), os.O_RDWR)
        try:
            proc = subprocess.run([cli_support.QIRVA] + list(args), cwd=self.dir,
                                  stdin=subprocess.DEVNULL, stdout=fd,
                                  stderr=subprocess.PIPE, preexec_fn=preexec_fn,
                                  timeout=60)
        finally:
            os.close(fd)
        return cli_support.Result(proc.returncode, b"",
                                  proc.stderr.decode("latin-1"))

    def run_traced(self, args, options, stdout=subprocess.PIPE, preexec_fn=None):
        """Runs the binary under strace with the given options (a trace or a
        fault to inject), its log kept beside the run directory. Returns the
        Result and the log's lines; skips the test where strace cannot
        trace."""
        log = self.dir + ".strace"
        self.addCleanup(lambda: os.path.exists(log) and os.unlink(log))
        # LeakSanitizer cannot work under a tracer; the other checks can.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        proc = subprocess.run(["strace", "-qq", "-o", log] + list(options)
                              + [cli_support.QIRVA] + list(args),
                              cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                              stdout=stdout, stderr=subprocess.PIPE,
                              preexec_fn=preexec_fn)
        if proc.returncode != 0 and b"ptrace" in proc.stderr:
            self.skipTest("strace cannot trace here")
        with open(log) as f:
            calls = [line.strip() for line in f]
        return cli_support.Result(proc.returncode, proc.stdout or b"",
                                  proc.stderr.decode("latin-1")), calls

    def start(self, args, preexec_fn=None, catchable=False, **kwargs):
        """Starts a run. A catchable run shares one CPU with the test and
        runs only while the test waits (see idle_on)."""
        if catchable:
            cpu = min(os.sched_getaffinity(0))
            saved = os.sched_getaffinity(0)
            os.sched_setaffinity(0, {cpu})
            self.addCleanup(os.sched_setaffinity, 0, saved)
            preexec_fn = idle_on(cpu)
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("stdout", subprocess.PIPE)
        kwargs.setdefault("stderr", subprocess.PIPE)
        proc = subprocess.Popen([cli_support.QIRVA] + list(args), cwd=self.dir,
                                preexec_fn=preexec_fn or no_core_dump,
                                **kwargs)
        self.addCleanup(self.end, proc)
        return proc

    @staticmethod
    def end(proc):
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        for stream in (proc.stdin, proc.stdout, proc.stderr):
            if stream is not None:
                stream.close()

    def kept_message(self, kept, translation, why="Interrupted: the"):
        return "%s text is kept in %s; translation %s converts it\n" % (
            why, os.path.join(self.realdir(), kept), translation)

    def assertRecovers(self, kept, translation, expected, destination="text"):
        """Runs the advised recovery literally, from another directory, with
        the kept file's name as the message gives it, then removes the kept
        file as the manual says."""
        elsewhere = os.path.join(self.dir, "elsewhere")
        os.mkdir(elsewhere)
        try:
            proc = subprocess.run(
                [cli_support.QIRVA, translation,
                 os.path.join(self.realdir(), kept), self.path(destination)],
                cwd=elsewhere, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertEqual((proc.returncode, proc.stderr, proc.stdout),
                             (0, b"", b""))
            self.assertEqual(os.listdir(elsewhere), [])
        finally:
            os.rmdir(elsewhere)
        self.assertBytes(self.read_file(destination), expected, "recovered text")
        os.unlink(self.path(kept))
