#!/usr/bin/env python3
"""Times qirva side by side with glibc iconv and ICU uconv.

    bench/run_bench.py path/to/qirva [--data DIR] [--sizes 16,256] ...

Builds nothing: give it a qirva binary (a Release build, for instance the
`bench` preset's build/bench/qirva). It generates its inputs from
samples/sample-cp1251.txt, repeated in whole copies until each file reaches
the size asked for, into a directory that git ignores (build/bench-data by
default), and reuses them on later runs.

For every translation and size it runs each tool that is installed, prints
the median wall time of the timed runs, the input bytes per second (MB is
10^6 bytes), how many times faster qirva is than the other tool (their
median time over qirva's) and the peak resident set size of one run. Then it
times the start-up on a 4 KiB input, as the median of many runs.

Timing runs the commands of a row in turns, one of each per round (the
order rotating from round to round), so that a change of the machine's load
falls on all of them alike, and takes the medians of the wall, user and
system times (hyperfine, with --hyperfine, runs each command's runs in a
block instead). With the floor (bench/io_floor of the same build, or
--floor), each row of a tool also shows its time over the floor's: the
median of the ratios of the runs of one round. The output file is removed
before every timed run. Peak RSS comes from /usr/bin/time (or wait4()) of a separate run.
Every command's exit status is checked once before it is timed, and a
translation the qirva binary rejects is reported as such.
"""

import argparse
import json
import random
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE = os.path.join(REPO, "samples", "sample-cp1251.txt")
MIB = 1 << 20
TIME_BIN = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None

# Characters KOI8-R lacks, added to the text of the 12s input so that the
# substitution path runs several times a line.
SYMBOLS_LINE = (
    "\u0421\u0438\u043c\u0432\u043e\u043b\u044b: \u20ac 5, \u2122, \u00a9, "
    "\u00ae, \u2026, 3\u2030, \u201e\u0434\u0430\u201c, \u2018\u043d\u0435"
    "\u0442\u2019, \u2022 \u00a7 2, 20\u00b0, \u00bd \u00bc, \u2116 7.\n"
)

# Latin words of the mixed input, as an archive of the nineties has them.
LATIN_WORDS = [
    "Linux", "README", "e-mail", "HTTP", "Windows", "MS-DOS", "ASCII",
    "UTF-8", "KOI8-R", "archive.zip", "Unicode", "backup", "OK", "PDF",
    "version", "index.html", "Fido", "BBS", "modem", "Norton Commander",
]


def mixed_text(text, size=MIB):
    """The sample interleaved with ASCII, as real archives are: about one
    line in three wrapped in markup, table rows of numbers between lines,
    Latin words and numbers between the words; about a third of its UTF-8
    bytes are ASCII. Drawn from a seeded generator over about size bytes of
    UTF-8, so that the lengths of the runs do not repeat within an input of
    a few MiB and the processor cannot learn them."""
    rng = random.Random(15)
    out = []
    total = 0
    n = 0
    while total < size:
        for line in text.split("\n"):
            n += 1
            if line:
                words = []
                for word in line.split(" "):
                    words.append(word)
                    r = rng.random()
                    if r < 0.08:
                        words.append(rng.choice(LATIN_WORDS))
                    elif r < 0.13:
                        words.append(str(rng.randrange(1, 100000)))
                line = " ".join(words)
                if rng.random() < 0.3:
                    line = f'<p class="text" id="p{n}">{line}</p>'
            out.append(line)
            total += len(line.encode("utf-8")) + 1
            if rng.random() < 0.15:
                row = (f"<tr><td>{n}</td><td>{rng.randrange(1980, 2027)}-"
                       f"{rng.randrange(1, 13):02}-{rng.randrange(1, 29):02}"
                       f"</td><td>{rng.randrange(0, 10**6) / 100:.2f}"
                       f"</td></tr>")
                out.append(row)
                total += len(row) + 1
    return "\n".join(out) + "\n"


def debian_texts():
    """Real Russian text: the documentation of tools/detect_corpus.py's
    evaluation side (Debian packages; the script names them). The prose is
    its paragraphs without a Latin letter or a digit; the mixed text is all
    of them with mixed_text()'s markup, numbers and Latin words between."""
    sys.path.insert(0, os.path.join(REPO, "tools"))
    import detect_corpus
    try:
        paragraphs = detect_corpus.evaluation_text()
    except detect_corpus.CorpusError as e:
        sys.exit(f"--text debian: {e}")
    prose = [p for p in paragraphs
             if not any(c.isascii() and c.isalnum() for c in p)]
    return "\n".join(prose) + "\n", "\n".join(paragraphs) + "\n"


# Input files: name -> (python codec, errors, text maker).
INPUTS = {
    "cp1251": ("cp1251", "strict", "plain"),
    "utf8": ("utf-8", "strict", "plain"),
    "cp866": ("cp866", "replace", "plain"),
    "symbols.utf8": ("utf-8", "strict", "symbols"),
    "mixed.cp1251": ("cp1251", "strict", "mixed"),
    "mixed.utf8": ("utf-8", "strict", "mixed"),
    "mixed.cp866": ("cp866", "replace", "mixed"),
}


class Case:
    """One translation: the qirva translation, its input and the commands of
    the other tools (argv lists with {in} and {out} placeholders)."""

    def __init__(self, translation, source, what, others, big=True):
        self.translation = translation
        self.source = source
        self.what = what
        self.others = others
        # Whether it runs at every size, or only at the transliteration size.
        self.big = big
        # The pair as the table shows it: "m" after the translation for the
        # mixed input.
        self.label = translation + ("m" if source.startswith("mixed.") else "")

    def on(self, source):
        """The same translation and tools on another input."""
        return Case(self.translation, source, self.what + ", mixed",
                    self.others, self.big)


CASES = [
    Case("52", "cp1251", "CP1251 -> KOI8-R", [
        # KOI8-R lacks the quotes, the dash and the numero sign of the text:
        # without -c iconv stops at the first, and uconv by default too.
        ("iconv", ["iconv", "-c", "-f", "CP1251", "-t", "KOI8-R", "-o",
                   "{out}", "{in}"]),
        ("uconv", ["uconv", "--callback", "substitute", "-f", "windows-1251",
                   "-t", "koi8-r", "-o", "{out}", "{in}"]),
    ]),
    Case("15", "utf8", "UTF-8 -> CP1251", [
        ("iconv", ["iconv", "-f", "UTF-8", "-t", "CP1251", "-o", "{out}",
                   "{in}"]),
        ("uconv", ["uconv", "-f", "utf-8", "-t", "windows-1251", "-o",
                   "{out}", "{in}"]),
    ]),
    Case("31", "cp866", "CP866 -> UTF-8", [
        ("iconv", ["iconv", "-f", "CP866", "-t", "UTF-8", "-o", "{out}",
                   "{in}"]),
        ("uconv", ["uconv", "-f", "ibm-866", "-t", "utf-8", "-o", "{out}",
                   "{in}"]),
    ]),
    Case("1G", "utf8", "UTF-8 -> UTF-16BE", [
        ("iconv", ["iconv", "-f", "UTF-8", "-t", "UTF-16BE", "-o", "{out}",
                   "{in}"]),
        ("uconv", ["uconv", "-f", "utf-8", "-t", "utf-16be", "-o", "{out}",
                   "{in}"]),
    ]),
    Case("12s", "symbols.utf8", "UTF-8 -> KOI8-R, substitutions", [
        ("iconv", ["iconv", "-f", "UTF-8", "-t", "KOI8-R//TRANSLIT", "-o",
                   "{out}", "{in}"]),
        ("uconv", ["uconv", "--callback", "substitute", "-f", "utf-8", "-t",
                   "koi8-r", "-o", "{out}", "{in}"]),
    ]),
    Case("1E", "utf8", "UTF-8 -> GOST 7.79 Latin", [
        ("uconv", ["uconv", "-f", "utf-8", "-t", "utf-8", "-x",
                   "Russian-Latin/BGN", "-o", "{out}", "{in}"]),
    ], big=False),
    Case("1F", "utf8", "UTF-8 -> character names", [
        ("uconv", ["uconv", "-f", "utf-8", "-t", "utf-8", "-x", "any-name",
                   "-o", "{out}", "{in}"]),
    ], big=False),
]

# The four pairs again on the mixed input, each after its prose row.
for _pair, _source in (("52", "mixed.cp1251"), ("15", "mixed.utf8"),
                       ("31", "mixed.cp866"), ("1G", "mixed.utf8")):
    _at = next(i for i, c in enumerate(CASES) if c.translation == _pair)
    CASES.insert(_at + 1, CASES[_at].on(_source))

# What each other tool's ratio is held against, for the summary lines: the
# other tool's time over qirva's. On the mixed input qirva is to take at most
# 0.35 of iconv's time on 52 and 0.50 on the others.
TARGETS = {"52": ("iconv", 2.0), "15": ("iconv", 2.0), "31": ("iconv", 2.0),
           "1G": ("iconv", 2.0), "52m": ("iconv", 1 / 0.35),
           "15m": ("iconv", 2.0), "31m": ("iconv", 2.0),
           "1Gm": ("iconv", 2.0), "1E": ("uconv", 10.0),
           "1F": ("uconv", 10.0)}


def size_label(n):
    return f"{n // MIB} MiB" if n >= MIB else f"{n // 1024} KiB"


def make_inputs(data_dir, sizes, corpus):
    """Writes each input file that is missing, for every size in bytes, from
    the sample (corpus "sample") or from Debian's documentation ("debian")."""
    if corpus == "debian":
        # Only what CP1251 holds, as in the sample: the documentation has a
        # few arrows and mathematical signs, which become "?", so that every
        # tool converts every input.
        prose, everything = (
            t.encode("cp1251", "replace").decode("cp1251")
            for t in debian_texts())
        texts = {"plain": prose, "symbols": prose + SYMBOLS_LINE,
                 "mixed": mixed_text(everything)}
    else:
        with open(SAMPLE, "rb") as f:
            text = f.read().decode("cp1251")
        texts = {"plain": text, "symbols": text + SYMBOLS_LINE,
                 "mixed": mixed_text(text)}
    os.makedirs(data_dir, exist_ok=True)
    for size in sizes:
        for name, (codec, errors, kind) in INPUTS.items():
            path = input_path(data_dir, name, size, corpus)
            if os.path.exists(path):
                continue
            unit = texts[kind].encode(codec, errors)
            copies = -(-size // len(unit))
            whole, part = divmod(copies, 1024)
            chunk = unit * 1024
            tmp = path + ".part"
            with open(tmp, "wb") as f:
                for _ in range(whole):
                    f.write(chunk)
                f.write(unit * part)
            os.replace(tmp, path)


def input_path(data_dir, name, size, corpus="sample"):
    prefix = "text" if corpus == "sample" else corpus
    return os.path.join(data_dir, f"{prefix}-"
                        f"{size_label(size).replace(' ', '')}.{name}")


def spawn(argv, cwd, rss=True):
    """Runs argv once; returns (exit status, seconds, peak RSS in KiB, user
    seconds, system seconds). With rss False it runs argv alone, for timing,
    and the RSS means little.

    The RSS comes from /usr/bin/time where it exists. wait4() of a child of
    this script would report at least this script's own RSS, since the kernel
    carries the high-water mark of the forked address space across exec."""
    rss_file = None
    if TIME_BIN and rss:
        rss_file = tempfile.NamedTemporaryFile(suffix=".rss")
        argv = [TIME_BIN, "-f", "%M", "-o", rss_file.name] + argv
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    peak = usage.ru_maxrss
    if rss_file:
        with rss_file:
            lines = open(rss_file.name).read().split()
        # GNU time writes "Command exited with non-zero status N" first.
        peak = int(lines[-1])
    return proc.returncode, elapsed, peak, usage.ru_utime, usage.ru_stime


class Timing:
    """The runs of one command: wall, user and system seconds, one of each
    per round."""

    def __init__(self):
        self.wall = []
        self.user = []
        self.sys = []

    def median(self):
        return statistics.median(self.wall)

    def over(self, other):
        """The median of this command's wall time over the other's, run by
        run: each ratio is of two runs of one round."""
        return statistics.median(a / b for a, b in zip(self.wall, other.wall))


def time_commands(commands, runs, warmup, cwd, use_hyperfine, output):
    """A Timing of each argv in commands.

    The in-script timer runs one of each command per round, in an order that
    rotates from round to round, so that the ratios of one round compare runs
    made under the same load. hyperfine runs each command's runs in a block
    (and gives wall times only).

    The output file is removed before every run, warm-up runs included, so
    that no run pays for cutting the output of the run before: on ext4,
    truncating a file of a few hundred MiB just written costs tenths of a
    second, waits on its writeback, and makes the next close flush it, the
    same for every tool and the noisiest part of a run."""
    timings = [Timing() for _ in commands]
    if use_hyperfine:
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            argv = ["hyperfine", "--shell=none", "--style", "none",
                    "--ignore-failure", "--runs", str(runs), "--warmup",
                    str(warmup), "--export-json", out.name,
                    "--prepare", "rm -f " + shlex.quote(output)]
            argv += [" ".join(shlex.quote(a) for a in c) for c in commands]
            # Exit statuses were checked before; hyperfine's warnings about
            # them and about outliers would only clutter the table.
            subprocess.run(argv, cwd=cwd, check=True,
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            results = json.load(open(out.name))["results"]
        for timing, r in zip(timings, results):
            timing.wall = r["times"]
            timing.user = [r["user"]] * len(r["times"])
            timing.sys = [r["system"]] * len(r["times"])
        return timings

    def timed(argv):
        if os.path.exists(output):
            os.remove(output)
        return spawn(argv, cwd, rss=False)

    for _ in range(warmup):
        for argv in commands:
            timed(argv)
    for r in range(runs):
        order = list(range(len(commands)))
        order = order[r % len(order):] + order[:r % len(order)]
        for i in order:
            _, wall, _, user, system = timed(commands[i])
            timings[i].wall.append(wall)
            timings[i].user.append(user)
            timings[i].sys.append(system)
    return timings


def fill(argv, source, out):
    return [a.replace("{in}", source).replace("{out}", out) for a in argv]


# What a row of the floor needs besides the source: -2 for a source read in
# pairs.
PAIRED_SOURCES = ("0", "G")
# The floor's target: each pair at most this many times the floor's time.
FLOOR_GOAL = 1.25


def floor_argv(floor, translation, source, out, units, result):
    argv = [floor]
    if translation[0] in PAIRED_SOURCES:
        argv.append("-2")
    return argv + [source, out, str(units), str(result)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("qirva", help="path of the qirva binary to time")
    parser.add_argument("--data", default=os.path.join(REPO, "build",
                                                       "bench-data"),
                        help="directory for the generated inputs and the "
                        "outputs (default: build/bench-data)")
    parser.add_argument("--sizes", default="16,256",
                        help="input sizes in MiB, comma-separated "
                        "(default 16,256)")
    parser.add_argument("--translit-size", type=int, default=16,
                        help="input size in MiB for 1E and 1F (default 16)")
    parser.add_argument("--runs", type=int, default=5,
                        help="timed runs per command (default 5)")
    parser.add_argument("--latency-runs", type=int, default=200,
                        help="runs for the 4 KiB start-up (default 200)")
    parser.add_argument("--only", default="",
                        help="translations to run, comma-separated "
                        "(default: all)")
    parser.add_argument("--text", choices=("sample", "debian"),
                        default="sample",
                        help="the text of the inputs: the sample repeated "
                        "(default), or Russian documentation from Debian "
                        "packages (see tools/detect_corpus.py)")
    parser.add_argument("--floor", metavar="IO_FLOOR",
                        help="the floor program (default: bench/io_floor "
                        "beside the qirva binary, if it is there)")
    parser.add_argument("--no-floor", action="store_true",
                        help="leave the floor out")
    parser.add_argument("--no-others", action="store_true",
                        help="leave iconv and uconv out")
    parser.add_argument("--no-latency", action="store_true",
                        help="leave the RSS and start-up sections out")
    parser.add_argument("--hyperfine", action="store_true",
                        help="time with hyperfine (each command's runs in a "
                        "block) rather than in rounds")
    parser.add_argument("--compare", metavar="QIRVA",
                        help="a second qirva binary (say, a build before a "
                        "change), timed in the same runs as the tool "
                        "'other'")
    args = parser.parse_args()

    qirva = os.path.abspath(args.qirva)
    if not os.access(qirva, os.X_OK):
        sys.exit(f"{args.qirva}: not an executable")
    compare = os.path.abspath(args.compare) if args.compare else None
    if compare and not os.access(compare, os.X_OK):
        sys.exit(f"{args.compare}: not an executable")
    floor = None
    if not args.no_floor:
        floor = args.floor or os.path.join(os.path.dirname(qirva), "bench",
                                           "io_floor")
        floor = os.path.abspath(floor)
        if not os.access(floor, os.X_OK):
            if args.floor:
                sys.exit(f"{args.floor}: not an executable")
            floor = None
    data = os.path.abspath(args.data)
    sizes = sorted({int(s) * MIB for s in args.sizes.split(",") if s})
    translit_size = args.translit_size * MIB
    only = {s for s in args.only.split(",") if s}
    cases = [c for c in CASES
             if not only or c.translation in only or c.label in only]
    use_hyperfine = args.hyperfine and shutil.which("hyperfine") is not None
    tools = {t: None if args.no_others else shutil.which(t)
             for t in ("iconv", "uconv")}
    corpus = args.text

    rss_size = MIB
    make_inputs(data, sorted(set(sizes) | {translit_size, rss_size, 4096}),
                corpus)

    def path(name, size):
        return input_path(data, name, size, corpus)

    print(f"qirva: {qirva}")
    if compare:
        print(f"other: {compare}")
    print(f"floor: {floor or 'none'}")
    print(f"text: {corpus}")
    print(f"cores: {os.cpu_count()}; timer: "
          f"{'hyperfine' if use_hyperfine else 'in-script, in rounds'}; "
          f"{args.runs} timed runs after 1 warm-up; inputs in {data}")
    for t, where in tools.items():
        print(f"{t}: {where or 'not used'}")
    for name in ("cp1251", "mixed.utf8", "mixed.cp1251"):
        with open(path(name, rss_size), "rb") as f:
            sample = f.read()
        share = sum(b < 0x80 for b in sample) / len(sample)
        print(f"{name} input: {share:.0%} of the bytes ASCII")
    print(f"peak RSS: {'/usr/bin/time -f %M' if TIME_BIN else 'wait4() (includes this script, ~10 MiB)'}")
    print("speed x: the other tool's median time over qirva's "
          "(above 1: qirva is faster)")
    print("x floor: the tool's time over the floor's, median of the rounds")
    print()
    header = (f"{'pair':5} {'size':>8} {'tool':6} {'median s':>9} "
              f"{'MB/s':>8} {'speed x':>8} {'x floor':>8} {'user s':>7} "
              f"{'sys s':>6} {'RSS MiB':>8}  what")
    print(header)
    print("-" * len(header))

    out = os.path.join(data, "out")
    speedups = {}
    rss_qirva = {}
    floors = {}
    # Code units of each input, from qirva's own decoder (translation X0).
    units_of = {}
    for case in cases:
        case_sizes = sizes if case.big else [translit_size]
        for size in case_sizes:
            source = path(case.source, size)
            nbytes = os.path.getsize(source)
            rows = [("qirva", [qirva, case.translation, source, out])]
            if compare:
                rows.append(("other", [compare, case.translation, source,
                                       out]))
            for name, argv in case.others:
                if tools[name]:
                    rows.append((name, fill(argv, source, out)))
            # One checked run each, which also gives the peak RSS.
            checked = []
            for name, argv in rows:
                status, _, rss, _, _ = spawn(argv, data)
                checked.append((name, argv, status, rss))
            if checked[0][2] == 4:
                print(f"{case.label:5} {size_label(size):>8} qirva  "
                      f"translation rejected by this build (exit 4)")
                continue
            if floor:
                # The floor writes what qirva wrote, from a run of qirva.
                spawn(checked[0][1], data, rss=False)
                result = os.path.getsize(out)
                key = (case.translation[0], source)
                if key not in units_of:
                    spawn([qirva, case.translation[0] + "0", source, out],
                          data, rss=False)
                    units_of[key] = os.path.getsize(out) // 2
                argv = floor_argv(floor, case.translation, source, out,
                                  units_of[key], result)
                status, _, rss, _, _ = spawn(argv, data)
                checked.append(("floor", argv, status, rss))
            timings = time_commands([a for _, a, _, _ in checked], args.runs,
                                    1, data, use_hyperfine, out)
            base = timings[0].median()
            floor_timing = timings[-1] if floor else None
            for (name, argv, status, rss), timing in zip(checked, timings):
                med = timing.median()
                ratio = "" if name in ("qirva", "floor") else \
                    f"{med / base:8.2f}"
                to_floor = f"{timing.over(floor_timing):8.2f}" \
                    if floor_timing and name != "floor" else ""
                # The other tools' argv end in "-o", out, in.
                if name in ("qirva", "other"):
                    note = case.what
                elif name == "floor":
                    note = "io_floor " + " ".join(argv[-2:])
                else:
                    note = " ".join(argv[:-3])
                if status != 0:
                    note += f"  [exit {status}]"
                print(f"{case.label:5} {size_label(size):>8} {name:6} "
                      f"{med:9.3f} {nbytes / med / 1e6:8.1f} {ratio:>8} "
                      f"{to_floor:>8} {statistics.median(timing.user):7.3f} "
                      f"{statistics.median(timing.sys):6.3f} "
                      f"{rss / 1024:8.1f}  {note}")
                if name not in ("qirva", "floor"):
                    speedups[(case.label, size, name)] = med / base
                elif name == "qirva":
                    rss_qirva[(case.label, size)] = rss
            if floor_timing:
                floors[(case.label, size)] = (timings[0], floor_timing)
            sys.stdout.flush()
    if os.path.exists(out):
        os.remove(out)

    if not args.no_latency:
        latency(args, cases, sizes, translit_size, rss_size, qirva, compare,
                tools, rss_qirva, data, path, out, use_hyperfine)

    print()
    print("against the targets (speed x at the largest size):")
    for case in cases:
        if case.label not in TARGETS:
            continue
        tool, goal = TARGETS[case.label]
        size = max(sizes) if case.big else translit_size
        got = speedups.get((case.label, size, tool))
        if got is None:
            print(f"  {case.label:4} vs {tool}: not measured")
            continue
        verdict = "met" if got >= goal else "NOT met"
        print(f"  {case.label:4} vs {tool}: {got:5.2f}x, time {1 / got:4.2f}"
              f" of {tool}'s (goal {goal:.2f}x, {1 / goal:.2f}) {verdict}")

    if floors:
        print()
        print(f"against the floor at the largest size (medians of "
              f"{args.runs} rounds; goal: at most {FLOOR_GOAL} x the floor):")
        print(f"  {'pair':5} {'x floor':>8} {'qirva user':>10} "
              f"{'qirva sys':>9} {'floor user':>10} {'floor sys':>9}")
        for case in cases:
            size = max(sizes) if case.big else translit_size
            if (case.label, size) not in floors:
                continue
            q, f = floors[(case.label, size)]
            ratio = q.over(f)
            verdict = "met" if ratio <= FLOOR_GOAL else "NOT met"
            print(f"  {case.label:5} {ratio:8.2f} "
                  f"{statistics.median(q.user):10.3f} "
                  f"{statistics.median(q.sys):9.3f} "
                  f"{statistics.median(f.user):10.3f} "
                  f"{statistics.median(f.sys):9.3f}  {verdict}")


def latency(args, cases, sizes, translit_size, rss_size, qirva, compare,
            tools, rss_qirva, data, path, out, use_hyperfine):
    """qirva's peak RSS at 1 MiB next to the largest size, and the start-up
    time on a 4 KiB input."""
    print()
    print("qirva peak RSS (MiB), 1 MiB input vs the largest:")
    for case in cases:
        source = path(case.source, rss_size)
        status, _, small, _, _ = spawn([qirva, case.translation, source, out],
                                       data)
        if status == 4:
            continue
        large_size = max(sizes) if case.big else translit_size
        large = rss_qirva.get((case.label, large_size))
        shown = f"{large / 1024:.1f} at {size_label(large_size)}" \
            if large else "-"
        print(f"  {case.label:5} {small / 1024:5.1f} at 1 MiB, {shown}")
    if os.path.exists(out):
        os.remove(out)

    # Start-up: a 4 KiB input, many runs.
    small = path("cp1251", 4096)
    rows = [("qirva 52", [qirva, "52", small, out]),
            ("qirva 5F", [qirva, "5F", small, out])]
    if compare:
        rows += [("other 52", [compare, "52", small, out]),
                 ("other 5F", [compare, "5F", small, out])]
    if tools["iconv"]:
        rows.append(("iconv", ["iconv", "-c", "-f", "CP1251", "-t", "KOI8-R",
                               "-o", out, small]))
    if tools["uconv"]:
        rows.append(("uconv", ["uconv", "--callback", "substitute", "-f",
                               "windows-1251", "-t", "koi8-r", "-o", out,
                               small]))
    timings = time_commands([a for _, a in rows], args.latency_runs, 10,
                            data, use_hyperfine, out)
    print()
    print(f"start-up, 4 KiB input, median of {args.latency_runs} runs:")
    for (name, _), timing in zip(rows, timings):
        print(f"  {name:9} {timing.median() * 1e3:7.2f} ms")
    if os.path.exists(out):
        os.remove(out)


if __name__ == "__main__":
    main()
