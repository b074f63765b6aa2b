#!/usr/bin/env python3
"""Measures how well qirva-detect places and repairs short Russian texts.

    bench/detect_bench.py path/to/qirva path/to/qirva-detect [options]

Builds nothing: give it a qirva and a qirva-detect binary (the `bench`
preset's build/bench/ has both). The text is evaluation_text() of
tools/detect_corpus.py, which comes from other packages than the text the
detector's statistics are made from; the script fails if those packages are
missing or their text changed.

Snippets. For every length (32, 64, 128, 256 and 1024 bytes by default) it
draws start positions at word starts of the text with a fixed seed, the same
for every coding, where the next third of the snippet is mostly Cyrillic
letters (plain ASCII would tell nothing of the seven-bit codings). It
encodes the text from there with the qirva binary itself (translation 1X,
no mode) in every source coding, cut at the last whole character that fits
in the length: a UTF-8 form, a two-byte unit, a bracket form or a digraph is
never split.

Garbled snippets, for each way a text gets garbled by wrong conversions:
UTF-8 read as each single-byte coding and saved as UTF-8 (translation S1 on
UTF-8); each single-byte coding S read as another one R and saved as UTF-8
(R1 on text in S) or saved back in S (RS); UTF-8 read as CP1251 twice (51
and 51). They are made with qirva too and cut so that the garbled text fits
in the length. A snippet whose garbling lost something (a byte the wrong
coding does not define) is skipped, since no repair can bring it back, and
so is one that it left unchanged, since there is nothing to repair.

Scoring. A placement is right when the coding answered, or one it says
"reads the same as", is the snippet's coding, or when qirva reads the
snippet through the answered coding as the same text as through its own
(both decoded with translation X1 and compared). A repair is right when its
translations, applied in order with qirva, give the original text in UTF-8
byte for byte. Any repair suggested for a clean snippet counts as a false
repair.

uchardet and enca run on the same files where they are installed
(`apt-get install uchardet enca`); their answers are mapped to coding
letters and scored by the same rules. Last, it times placing 16 MiB and 256
MiB CP1251 files with each tool, side by side, as the median of several
runs after a warm-up run.

Encoding snippets one character at a time needs the encoders to work
character by character, which they do in every coding here: the script
checks it by encoding the whole text at once and comparing, and stops if
that ever fails.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tools"))
sys.path.insert(0, os.path.join(REPO, "tests", "cli"))
import detect_corpus  # noqa: E402
import detect_shapes  # noqa: E402
import reference_model  # noqa: E402

MIB = 1 << 20


def letters(numbers):
    return "".join(reference_model.coding_letter(n) for n in numbers)


# The codings by their letters, as the tests' reference model has them.
SOURCES = letters(reference_model.SOURCE_CODINGS)
SINGLE_BYTE = letters(reference_model.SINGLE_BYTE_CODINGS)
# Codings written in two-byte units; the others in bytes.
TWO_BYTE = letters(reference_model.TWO_BYTE_CODINGS)

# The answers of the general detectors, as coding letters. ASCII counts as
# UTF-8, which is what qirva reads plain ASCII text as; anything else they
# name is no coding here and so never right.
UCHARDET_NAMES = {
    "ASCII": "1", "UTF-8": "1", "KOI8-R": "2", "IBM866": "3",
    "ISO-8859-5": "4", "WINDOWS-1251": "5", "MAC-CYRILLIC": "6",
    "UTF-16LE": "0", "UTF-16BE": "G",
}
# enca's iconv names; without a byte-order mark its UCS-2 is big-endian.
ENCA_NAMES = {
    "ASCII": "1", "UTF-8": "1", "KOI8-R": "2", "IBM866": "3",
    "ISO-8859-5": "4", "CP1251": "5", "MACCYRILLIC": "6",
    "UCS-2LE": "0", "UTF-16LE": "0", "UCS-2": "G", "UCS-2BE": "G",
    "UTF-16BE": "G",
}
# The codings both general detectors claim to know.
CLAIMED = "0123456G"

LINE_RE = re.compile(r"^(\S.*?): (.*)$")
SAME_RE = re.compile(r"\(reads the same as ([0-9A-Z ]+)\)")
REPAIR_RE = re.compile(r"; repair: ([0-9A-Za-z][0-9A-Za-z][su]?"
                       r"(?: [0-9A-Za-z][0-9A-Za-z][su]?)*)")
UNCLEAR_RE = re.compile(r"\(unclear: ([0-9A-Z ]+)\)")


class Failure(Exception):
    pass


class Qirva:
    """Runs the qirva binary on bytes, in a directory of its own (each run
    makes its intermediate file in the current directory)."""

    def __init__(self, path, workdir):
        self.path = path
        self.workdir = workdir

    def run(self, translation, data):
        result = subprocess.run([self.path, translation], input=data,
                                capture_output=True, cwd=self.workdir)
        if result.returncode != 0:
            raise Failure("qirva %s failed with status %d: %s"
                          % (translation, result.returncode,
                             result.stderr.decode(errors="replace").strip()))
        return result.stdout

    def chain(self, translations, data):
        for t in translations:
            data = self.run(t, data)
        return data

    def labels(self):
        text = subprocess.run([self.path, "--help"], capture_output=True,
                              text=True, check=True).stdout
        return dict(re.findall(r"(?:^|\t) +([0-9A-Z]): ([^\t\n]+)", text,
                               re.M))


def split_units(data, sep, width, count):
    """Splits the output of qirva on "c1\nc2\n..." into the bytes of each c,
    where sep is what the line end became. In the two-byte codings only a
    whole unit is a line end."""
    pieces = []
    start = 0
    for i in range(0, len(data) - len(sep) + 1, width):
        if data[i:i + len(sep)] == sep:
            pieces.append(data[start:i])
            start = i + len(sep)
    if len(pieces) != count or start != len(data):
        raise Failure("expected %d characters, got %d pieces" %
                      (count, len(pieces)))
    return pieces


class Tables:
    """The bytes of every character of the text after a list of qirva
    translations applied to its UTF-8, computed once per list."""

    def __init__(self, qirva, text):
        self.qirva = qirva
        self.text = text
        self.chars = sorted(set(text) - {"\n"})
        self.cache = {}

    def get(self, steps, width=1, verify=False):
        key = tuple(steps)
        if key not in self.cache:
            listing = "".join(c + "\n" for c in self.chars).encode("utf-8")
            sep = self.qirva.chain(steps, b"\n")
            out = self.qirva.chain(steps, listing)
            table = dict(zip(self.chars, split_units(out, sep, width,
                                                     len(self.chars))))
            table["\n"] = sep
            self.cache[key] = table
        table = self.cache[key]
        if verify:
            whole = self.qirva.chain(steps, self.text.encode("utf-8"))
            if whole != b"".join(table[c] for c in self.text):
                raise Failure("translations %s do not work character by "
                              "character on the text" % " ".join(steps))
        return table


def russian_starts(text, lengths, tail):
    """For each length, the word starts from which the text is Russian: at
    least half the letters of the next length/3 characters (a third of the
    snippet at most) are Cyrillic. A snippet without Russian letters is plain
    ASCII in most codings and tells nothing of a seven-bit one; a snippet
    whose start is Russian keeps its Latin words further on."""
    cyrillic = [0]
    letters = [0]
    for ch in text:
        cyrillic.append(cyrillic[-1] + ("\u0400" <= ch <= "\u04ff"))
        letters.append(letters[-1] + ch.isalpha())
    words = [i for i in range(len(text) - tail)
             if not text[i].isspace() and (i == 0 or text[i - 1].isspace())]
    out = {}
    for length in lengths:
        span = max(8, length // 3)
        out[length] = [
            i for i in words
            if 2 * (cyrillic[i + span] - cyrillic[i])
            >= max(1, letters[i + span] - letters[i])]
    return out


def cut(text, start, table, length):
    """The characters from start whose bytes in table fit in length."""
    end = start
    size = 0
    while end < len(text):
        n = len(table[text[end]])
        if size + n > length:
            break
        size += n
        end += 1
    return end


def stable_seed(seed, *parts):
    return zlib.crc32(repr((seed,) + parts).encode())


class Snippet:
    __slots__ = ("path", "group", "length", "coding", "expected", "truth",
                 "answer", "same", "repair", "right", "others", "false_same",
                 "unclear")

    def __init__(self, path, group, length, coding, expected=None,
                 truth=None):
        self.path = path
        self.group = group          # coding letter, or chain name
        self.length = length
        self.coding = coding        # the coding its bytes are in
        self.expected = expected    # UTF-8 a repair must give, or None
        self.truth = truth          # the repair that undoes the garbling
        self.answer = None
        self.same = ()
        self.repair = None
        self.right = False
        self.others = {}
        self.false_same = False     # "reads the same" where qirva differs
        self.unclear = ()           # the codings the answer calls unclear


def make_clean(args, tables, text, starts, outdir):
    snippets = []
    for coding in SOURCES:
        width = 2 if coding in TWO_BYTE else 1
        table = tables.get(["1" + coding], width, verify=True)
        for length in args.lengths:
            rng = random.Random(stable_seed(args.seed, "clean", length))
            chosen = rng.sample(starts[length], args.count)
            folder = os.path.join(outdir, "clean", coding, str(length))
            os.makedirs(folder)
            for i, start in enumerate(chosen):
                end = cut(text, start, table, length)
                path = os.path.join(folder, "%d.txt" % i)
                with open(path, "wb") as f:
                    f.write(b"".join(table[c] for c in text[start:end]))
                snippets.append(Snippet(path, coding, length, coding))
    return snippets


def chains():
    """(group, variant, coding of the original, garbling translations,
    translations that undo them) for every way of garbling."""
    out = []
    for s in SINGLE_BYTE:
        out.append(("UTF-8 read as S, saved as UTF-8", "1 as " + s, "1",
                    [s + "1"], ["1" + s]))
    for s in SINGLE_BYTE:
        for r in SINGLE_BYTE:
            if r != s:
                out.append(("S read as R, saved as UTF-8", s + " as " + r, s,
                            [r + "1"], ["1" + r]))
    for s in SINGLE_BYTE:
        for r in SINGLE_BYTE:
            if r != s:
                out.append(("S read as R, saved as S", s + " as " + r, s,
                            [r + s], [s + r]))
    out.append(("UTF-8 read as CP1251 twice", "1 as 5 as 5", "1",
                ["51", "51"], ["15", "15"]))
    return out


def make_garbled(args, tables, text, starts, outdir):
    snippets = []
    skipped = {}
    unchanged = {}
    all_chains = chains()
    per_group = {}
    for group, *_ in all_chains:
        per_group[group] = per_group.get(group, 0) + 1
    for number, (group, variant, source, garble, undo) in enumerate(
            all_chains):
        count = -(-args.garbled_count // per_group[group])
        head = [] if source == "1" else ["1" + source]
        garbled = tables.get(head + garble, verify=True)
        original = tables.get(head)
        undone = tables.get(head + garble + undo)
        expected = tables.get(head + [source + "1"] if head else ["11"])
        lossy = {c for c in tables.chars if undone[c] != original[c]}
        # Where the two codings agree, the garbled text read in the coding
        # it was saved in is the original text: nothing to repair there.
        saved_in = garble[-1][1]
        readback = tables.get(head + garble + [saved_in + "1"])
        changed = {c for c in tables.chars if readback[c] != expected[c]}
        for length in args.lengths:
            rng = random.Random(stable_seed(args.seed, variant, group,
                                            length))
            folder = os.path.join(outdir, "garbled", str(number), str(length))
            os.makedirs(folder)
            made = 0
            tries = 0
            while made < count and tries < 20 * count:
                tries += 1
                start = rng.choice(starts[length])
                end = cut(text, start, garbled, length)
                piece = text[start:end]
                if any(c in lossy for c in piece):
                    skipped[group] = skipped.get(group, 0) + 1
                    continue
                if not any(c in changed for c in piece):
                    unchanged[group] = unchanged.get(group, 0) + 1
                    continue
                path = os.path.join(folder, "%d.txt" % made)
                with open(path, "wb") as f:
                    f.write(b"".join(garbled[c] for c in piece))
                want = b"".join(expected[c] for c in piece)
                truth = undo + ([source + "1"] if head else [])
                snippets.append(Snippet(path, group, length, variant, want,
                                        " ".join(truth)))
                made += 1
    return snippets, skipped, unchanged


def batches(items, size):
    for i in range(0, len(items), size):
        yield items[i:i + size]


def run_batched(argv, paths, jobs, batch=400):
    """Runs argv + paths in batches; returns the output lines of all runs."""
    def one(chunk):
        result = subprocess.run(argv + chunk, capture_output=True)
        if result.returncode not in (0, 1):
            sys.stderr.write(result.stderr.decode(errors="replace"))
        return result.stdout.decode("utf-8", errors="replace").splitlines()
    lines = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for out in pool.map(one, list(batches(paths, batch))):
            lines.extend(out)
    return lines


def warn_unanswered(tool, paths, answers):
    missing = [p for p in paths if p not in answers]
    if missing:
        print("%s gave no answer line for %d files, counted wrong (first: %s)"
              % (tool, len(missing), missing[0]))


def parse_detect(lines):
    answers = {}
    for line in lines:
        m = LINE_RE.match(line)
        if not m:
            continue
        name, rest = m.groups()
        letter = rest[0] if rest[:1] in SOURCES and rest[1:2] in (" ", ""
                                                                  ) else None
        same = tuple(SAME_RE.search(rest).group(1).split()) if SAME_RE.search(
            rest) else ()
        r = REPAIR_RE.search(rest)
        repair = r.group(1).split() if r else None
        u = UNCLEAR_RE.search(rest)
        answers[name] = (letter, same, repair,
                         tuple(u.group(1).split()) if u else ())
    return answers


def parse_other(lines, names):
    answers = {}
    for line in lines:
        m = LINE_RE.match(line)
        if m:
            name, rest = m.groups()
            answers[name] = names.get(rest.strip().split("/")[0].upper())
    return answers


class Reader:
    """qirva's reading of a file through a coding, as UTF-8, cached."""

    def __init__(self, qirva):
        self.qirva = qirva
        self.cache = {}

    def read(self, path, coding):
        key = (path, coding)
        if key not in self.cache:
            with open(path, "rb") as f:
                self.cache[key] = self.qirva.run(coding + "1", f.read())
        return self.cache[key]


def placed_right(reader, snippet, letter, same=()):
    if letter is None:
        return False
    if snippet.coding == letter or snippet.coding in same:
        return True
    return (reader.read(snippet.path, letter)
            == reader.read(snippet.path, snippet.coding))


def score_clean(args, qirva, snippets, detectors):
    reader = Reader(qirva)
    paths = [s.path for s in snippets]
    answers = parse_detect(run_batched([args.detect], paths, args.jobs))
    warn_unanswered("qirva-detect", paths, answers)
    for s in snippets:
        if s.path in answers:
            s.answer, s.same, s.repair, s.unclear = answers[s.path]
    for name, (argv, names) in detectors.items():
        lines = run_batched(argv, paths, args.jobs)
        warn_unanswered(name, paths, {m.group(1) for m in map(
            LINE_RE.match, lines) if m})
        got = parse_other(lines, names)
        for s in snippets:
            s.others[name] = got.get(s.path)

    def judge(s):
        s.right = placed_right(reader, s, s.answer, s.same)
        if s.answer and s.answer != s.coding and s.coding in s.same:
            s.false_same = not placed_right(reader, s, s.answer)
        return {name: placed_right(reader, s, letter)
                for name, letter in s.others.items()}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for s, others in zip(snippets, pool.map(judge, snippets)):
            s.others = others


def score_garbled(args, qirva, snippets):
    paths = [s.path for s in snippets]
    answers = parse_detect(run_batched([args.detect], paths, args.jobs))
    warn_unanswered("qirva-detect", paths, answers)

    def judge(s):
        s.answer, s.same, s.repair, s.unclear = answers.get(
            s.path, (None, (), None, ()))
        if not s.repair:
            return False
        with open(s.path, "rb") as f:
            data = f.read()
        try:
            return qirva.chain(s.repair, data) == s.expected
        except Failure:
            return False
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for s, right in zip(snippets, pool.map(judge, snippets)):
            s.right = right


def percent(right, total):
    return "%6.1f" % (100.0 * right / total) if total else "     -"


def print_table(title, rows, lengths, cell):
    print()
    print(title)
    print("%-42s" % "coding" + "".join("%8d" % n for n in lengths))
    for label, key in rows:
        print("%-42s" % label[:42]
              + "".join("%8s" % cell(key, n) for n in lengths))


def report_clean(args, labels, snippets, detector_names):
    by = {}
    for s in snippets:
        by.setdefault((s.group, s.length), []).append(s)
    rows = [("%s %s" % (c, labels.get(c, "")), c) for c in SOURCES]

    def cell_of(get):
        def cell(coding, length):
            cases = by.get((coding, length), [])
            return percent(sum(1 for s in cases if get(s)), len(cases))
        return cell

    def total_line(label, get, codings):
        cells = []
        for n in args.lengths:
            cases = [s for c in codings for s in by.get((c, n), [])]
            cells.append(percent(sum(1 for s in cases if get(s)), len(cases)))
        print("%-42s" % label + "".join("%8s" % c for c in cells))

    detect = (lambda s: s.right)
    print_table("qirva-detect: placed right, %% of %d snippets a cell "
                "(equivalent codings count as right)" % args.count,
                rows, args.lengths, cell_of(detect))
    total_line("all %d codings" % len(SOURCES), detect, SOURCES)
    total_line("the %d codings the general detectors claim" % len(CLAIMED),
               detect, CLAIMED)
    for name in detector_names:
        get = (lambda s, name=name: s.others[name])
        print_table("%s: placed right, %% (same snippets, same rules)" % name,
                    rows, args.lengths, cell_of(get))
        total_line("all %d codings" % len(SOURCES), get, SOURCES)
        total_line("the %d codings it claims" % len(CLAIMED), get, CLAIMED)
    if detector_names:
        behind = []
        for c in SOURCES:
            for n in args.lengths:
                cases = by.get((c, n), [])
                ours = sum(1 for s in cases if s.right)
                best = max(sum(1 for s in cases if s.others[d])
                           for d in detector_names)
                if ours < best:
                    behind.append("%s at %d: %s against %s" % (
                        c, n, percent(ours, len(cases)).strip(),
                        percent(best, len(cases)).strip()))
        print()
        print("cells where qirva-detect is behind the best general detector: "
              + ("none" if not behind else "%d" % len(behind)))
        for line in behind:
            print("  " + line)
    # An unclear answer names a coding all the same: the table above judges
    # that coding; these count how often the answer also says it is unsure,
    # among the right answers (a doubt that costs a conversion) and among the
    # wrong ones (a wrong conversion it prevents).
    print_table("qirva-detect: answers with \"(unclear: ...)\", % of the "
                "snippets a cell", rows, args.lengths,
                cell_of(lambda s: bool(s.unclear)))
    total_line("all 16 codings", lambda s: bool(s.unclear), SOURCES)
    cells_right = []
    cells_wrong = []
    for n in args.lengths:
        right = [s for s in snippets if s.length == n and s.right]
        wrong = [s for s in snippets if s.length == n and not s.right]
        cells_right.append(percent(sum(1 for s in right if s.unclear),
                                   len(right)))
        cells_wrong.append("%d/%d" % (sum(1 for s in wrong if s.unclear),
                                      len(wrong)))
    print("%-42s" % "% of the right answers" +
          "".join("%8s" % c for c in cells_right))
    print("%-42s" % "of the wrong answers (unclear/wrong)" +
          "".join("%8s" % c for c in cells_wrong))
    wrong_same = [s for s in snippets if s.false_same]
    print()
    print("placed right through \"reads the same as\" although qirva reads "
          "the snippet otherwise: %d" % len(wrong_same))
    for s in wrong_same[:args.show]:
        print("  %s: coding %s, answered %s (reads the same as %s)"
              % (s.path, s.coding, s.answer, " ".join(s.same)))
    false = [s for s in snippets if s.repair]
    print()
    print("false repairs (a repair suggested for clean text): %d of %d"
          % (len(false), len(snippets))
          + "".join(", %d at %d bytes" % (sum(1 for s in false
                                              if s.length == n), n)
                    for n in args.lengths if any(s.length == n
                                                 for s in false)))
    for s in false[:10]:
        print("  %s: %s" % (s.path, " ".join(s.repair)))


def report_garbled(args, snippets, skipped, unchanged):
    by = {}
    variants = {}
    for s in snippets:
        by.setdefault((s.group, s.length), []).append(s)
        variants.setdefault((s.group, s.coding, s.length), []).append(s)
    groups = []
    for s in snippets:
        if s.group not in groups:
            groups.append(s.group)

    def cell(group, length):
        cases = by.get((group, length), [])
        return percent(sum(1 for s in cases if s.right), len(cases))
    print_table("repaired byte for byte, %% of garbled snippets (about %d a "
                "row and length)" % args.garbled_count,
                [(g, g) for g in groups], args.lengths, cell)
    print("snippets skipped because the garbling lost bytes: "
          + (", ".join("%s %d" % kv for kv in sorted(skipped.items()))
             or "none"))
    print("snippets skipped because the garbling changed nothing: "
          + (", ".join("%s %d" % kv for kv in sorted(unchanged.items()))
             or "none"))
    made = {(s.group, s.coding) for s in snippets}
    never = {}
    for group, variant, *_ in chains():
        if (group, variant) not in made:
            never.setdefault(group, []).append(variant)
    for group, variants_left in never.items():
        print("left out of %s, no snippet both changed and lossless: %s"
              % (group, ", ".join(variants_left)))
    worst = []
    keys = sorted({(group, variant) for group, variant, _ in variants})
    for group, variant in keys:
        cells = [variants.get((group, variant, n), []) for n in args.lengths]
        right = sum(1 for cases in cells for s in cases if s.right)
        total = sum(len(cases) for cases in cells)
        if right < total:
            worst.append((right / total, group, variant, cells))
    worst.sort(key=lambda w: w[0])
    if worst:
        print("pairs not always repaired, worst first (repaired/made at "
              "each length):")
        for _, group, variant, cells in worst[:args.show]:
            print("  %-8s %-34s" % (variant, group) + "".join(
                "%8s" % ("%d/%d" % (sum(1 for s in c if s.right), len(c))
                         if c else "-") for c in cells))


def time_placing(args, qirva_bin_table, detectors, outdir):
    print()
    print("time to place a CP1251 file, median of %d runs after a warm-up "
          "(ms)" % args.time_runs)
    tools = [("qirva-detect", [args.detect])]
    tools += [(name, argv) for name, (argv, _) in detectors.items()]
    print("%-10s" % "size" + "".join("%14s" % name for name, _ in tools))
    unit = b"".join(qirva_bin_table)
    for size in args.time_sizes:
        path = os.path.join(outdir, "cp1251-%dmib.txt" % size)
        with open(path, "wb") as f:
            want = size * MIB
            while want > 0:
                piece = unit[:want]
                f.write(piece)
                want -= len(piece)
        cells = []
        for _, argv in tools:
            subprocess.run(argv + [path], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            runs = []
            for _ in range(args.time_runs):
                t0 = time.perf_counter()
                subprocess.run(argv + [path], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                runs.append(time.perf_counter() - t0)
            cells.append("%14.1f" % (1000 * statistics.median(runs)))
        print("%-10s" % ("%d MiB" % size) + "".join(cells))
        os.remove(path)


class ShapeFile:
    def __init__(self, case, path):
        self.shape = case.shape
        self.path = path
        self.coding = case.coding  # a letter, "ascii" or "?"
        self.original = case.original  # what a repair gives back, or None


def report_shapes(args, qirva, detectors, outdir):
    """The file shapes of tests/cli/detect_shapes.py, right by class for
    qirva-detect and the general detectors, with qirva-detect's false
    repairs and unclear answers. A plain-ASCII file is right when it is
    called plain ASCII (for the general detectors: ASCII or UTF-8), data
    that is no text when no coding is named, and a garbled file when its
    repair gives the original text back (which the general detectors do
    not claim: "-")."""
    directory = os.path.join(outdir, "shapes")
    os.makedirs(directory)
    files = []

    def convert(translation, data):
        result = subprocess.run([qirva.path, translation], input=data,
                                capture_output=True, cwd=qirva.workdir)
        return None if result.stderr else result.stdout
    for i, case in enumerate(detect_shapes.cases(
            lambda text, letter: qirva.run("1" + letter,
                                           text.encode("utf-8")),
            convert)):
        path = os.path.join(directory, "%04d-%s" % (i, case.name))
        with open(path, "wb") as f:
            f.write(case.data)
        files.append(ShapeFile(case, path))
    paths = [f.path for f in files]
    reader = Reader(qirva)
    lines = run_batched([args.detect, "--"], paths, args.jobs)
    rests = {}
    for line in lines:
        m = LINE_RE.match(line)
        if m:
            rests[m.group(1)] = m.group(2)
    answers = parse_detect(lines)
    tools = [("qirva-detect", None)] + [
        (name, parse_other(run_batched(argv, paths, args.jobs), names))
        for name, (argv, names) in detectors.items()]
    classes = []
    for f in files:
        if f.shape not in classes:
            classes.append(f.shape)
    rows = {c: {"total": 0, "repairs": 0, "unclear": 0} for c in classes}
    wrong = []
    for f in files:
        row = rows[f.shape]
        row["total"] += 1
        for name, others in tools:
            if others is None:
                letter, same, repair, unclear = answers.get(
                    f.path, (None, (), None, ()))
                rest = rests.get(f.path, "")
                row["repairs"] += repair is not None and f.original is None
                row["unclear"] += bool(unclear)
                if f.original is not None:
                    right = (repair is not None and not unclear and
                             qirva.chain(repair, open(f.path, "rb").read())
                             == f.original)
                elif f.coding == "?":
                    right = rest == "?"
                elif f.coding == "ascii":
                    right = "(plain ASCII)" in rest
                else:
                    right = (repair is None and not unclear and
                             placed_right(reader, f, letter, same))
                if not right:
                    wrong.append("%s: %s, answered %s"
                                 % (f.path, f.coding, rest or "nothing"))
            else:
                letter = others.get(f.path)
                if f.original is not None:
                    right = None
                elif f.coding == "?":
                    right = letter is None
                elif f.coding == "ascii":
                    right = letter == "1"
                else:
                    right = placed_right(reader, f, letter)
            if right is None:
                row[name] = None
            else:
                row[name] = row.get(name, 0) + right
    names = [name for name, _ in tools]
    print("file shapes: right, % of the files of each class (unclear "
          "answers and repairs count as wrong)")
    print("%-44s %5s" % ("class", "files") +
          "".join("%14s" % n for n in names) + "%9s%9s" % ("repairs",
                                                          "unclear"))
    total = {n: 0 for n in names}
    claimed = {n: 0 for n in names}
    files_total = repairs = unclear = 0
    for c in classes:
        row = rows[c]
        print("%-44s %5d" % (c, row["total"]) +
              "".join("%14s" % (percent(row[n], row["total"])
                                if row[n] is not None else "-")
                      for n in names) +
              "%9d%9d" % (row["repairs"], row["unclear"]))
        for n in names:
            if row[n] is not None:
                total[n] += row[n]
                claimed[n] += row["total"]
        files_total += row["total"]
        repairs += row["repairs"]
        unclear += row["unclear"]
    print("%-44s %5d" % ("all the classes each tool claims", files_total) +
          "".join("%14s" % percent(total[n], claimed[n]) for n in names) +
          "%9d%9d" % (repairs, unclear))
    for line in wrong[:args.show]:
        print("  " + line)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("qirva")
    parser.add_argument("detect", metavar="qirva-detect")
    parser.add_argument("--lengths", default="32,64,128,256,1024",
                        help="snippet lengths in bytes")
    parser.add_argument("--count", type=int, default=1000,
                        help="clean snippets per coding and length")
    parser.add_argument("--garbled-count", type=int, default=1000,
                        help="garbled snippets per kind of garbling and "
                        "length, shared among its codings")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--time-sizes", default="16,256",
                        help="sizes in MiB of the files to time placing")
    parser.add_argument("--time-runs", type=int, default=5)
    parser.add_argument("--no-garbled", action="store_true")
    parser.add_argument("--no-timing", action="store_true")
    parser.add_argument("--no-others", action="store_true",
                        help="run neither uchardet nor enca")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--show", type=int, default=20,
                        help="how many failing chains and snippets to list")
    parser.add_argument("--data", default=os.path.join(REPO, "build",
                                                       "detect-bench"),
                        help="where the snippets go (emptied first, if "
                        "this script made it)")
    args = parser.parse_args()
    args.lengths = [int(n) for n in args.lengths.split(",")]
    args.time_sizes = [int(n) for n in args.time_sizes.split(",") if n]
    args.qirva = os.path.abspath(args.qirva)
    args.detect = os.path.abspath(args.detect)

    try:
        paragraphs = detect_corpus.evaluation_text()
    except detect_corpus.CorpusError as e:
        print("detect_bench: %s" % e, file=sys.stderr)
        return 1
    text = "\n".join(paragraphs)
    # The data directory is emptied first, but only when this script made it.
    marker = os.path.join(args.data, ".detect-bench")
    if os.path.isdir(args.data) and os.listdir(args.data):
        if not os.path.exists(marker):
            print("detect_bench: %s is not empty and not made by this script;"
                  " give another --data" % args.data, file=sys.stderr)
            return 1
        shutil.rmtree(args.data)
    work = os.path.join(args.data, "work")
    os.makedirs(work)
    open(marker, "w").close()
    qirva = Qirva(args.qirva, work)
    labels = qirva.labels()

    detectors = {}
    if not args.no_others:
        if shutil.which("uchardet"):
            detectors["uchardet"] = (["uchardet"], UCHARDET_NAMES)
        if shutil.which("enca"):
            detectors["enca"] = (["enca", "-L", "ru", "-i"], ENCA_NAMES)
    version = subprocess.run([args.detect, "--version"], capture_output=True,
                             text=True).stdout.strip()
    print("qirva-detect: %s (%s)" % (args.detect, version or "no version"))
    print("general detectors: %s (apt-get install uchardet enca)"
          % (" ".join(detectors) or "none"))
    print("evaluation text: %d paragraphs, %d characters, from %s"
          % (len(paragraphs), len(text),
             " ".join(detect_corpus.EVALUATION_PACKAGES)))
    print("seed %d, %d clean snippets a coding and length, about %d garbled "
          "a kind and length" % (args.seed, args.count, args.garbled_count))
    tables = Tables(qirva, text)
    starts = russian_starts(text, args.lengths, 2 * max(args.lengths))
    try:
        clean = make_clean(args, tables, text, starts, args.data)
        score_clean(args, qirva, clean, detectors)
        report_clean(args, labels, clean, list(detectors))
        failures = os.path.join(args.data, "failures.txt")
        with open(failures, "w") as f:
            for s in clean:
                if not s.right:
                    f.write("%s: coding %s, answered %s\n"
                            % (s.path, s.coding, s.answer or "?"))
        if not args.no_garbled:
            print()
            garbled, skipped, unchanged = make_garbled(args, tables, text,
                                                       starts, args.data)
            score_garbled(args, qirva, garbled)
            report_garbled(args, garbled, skipped, unchanged)
            with open(failures, "a") as f:
                for s in garbled:
                    if not s.right:
                        f.write("%s: %s, repair %s, answered %s\n"
                                % (s.path, s.coding, s.truth,
                                   " ".join(s.repair or ["none"])))
        print()
        report_shapes(args, qirva, detectors, args.data)
        print()
        print("wrong placements and repairs listed in %s" % failures)
        if not args.no_timing and args.time_sizes:
            cp1251 = tables.get(["15"])
            time_placing(args, [cp1251[c] for c in text], detectors,
                         args.data)
    except Failure as e:
        print("detect_bench: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
