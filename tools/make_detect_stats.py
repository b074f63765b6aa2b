#!/usr/bin/env python3
"""Generates src/detect/detect_stats.{h,cc}, the statistics of Russian text that
qirva-detect scores its readings with.

Usage (from anywhere):

    python3 tools/make_detect_stats.py          # rewrites both files
    python3 tools/make_detect_stats.py -o DIR   # writes them into DIR instead

The text comes from tools/detect_corpus.py: training_text(), paragraphs of
Russian prose from the Debian packages of its TRAINING_PACKAGES (never the
ones it keeps for evaluation). That module pins the input: the packages must
be installed, and the text must have the checksum of its PINNED_SHA256; its
PINNED_VERSIONS name the versions the pins were made from (another version
with the same text only draws a warning here). A missing package or a changed
text stops the script with status 3 (UNAVAILABLE), which CI reports without
failing; after a deliberate change of the corpus, update the pins there.

What the model holds (the detector reads it through detect/detect_stats.h):
  - A class for every code point U+0000..U+FFFF: the 33 Russian letters
    (case folded, with a capital flag), white space, punctuation with digits
    and symbols, Latin letters, other Cyrillic letters, box drawing, control
    characters and everything else. For the triples a run of white space or
    of punctuation counts as one.
  - Letter-triple costs over those classes: -log2 P(c | a b), in quarter bits,
    with Witten-Bell smoothing down to a unigram with half a count added.
  - Pick costs: the cost of each character among the members of its class,
    from how often the text uses it (a Russian letter costs nothing here).
  - Case costs: the cost of a capital or a small Russian letter after a word
    start, after one capital, inside a run of capitals and inside a run of
    small letters.
  - Latin letter-triple and case costs over the 26 letters, case folded, and a
    gap for anything else, from English text: the licence texts that every
    Debian system has in /usr/share/common-licenses (package base-files),
    pinned by the checksums of ENGLISH_FILES. They give the cost of an
    all-ASCII text read as Latin, against its readings in the seven-bit
    codings.
"""

import argparse
import hashlib
import math
import os
import sys
import unicodedata

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tools"))

# English text for the Latin letter pairs, and the sha256 of each file.
ENGLISH_DIR = "/usr/share/common-licenses"
ENGLISH_FILES = {
    "Apache-2.0": "cfc7749b96f63bd31c3c42b5c471bf756814053e847c10f3eb003417bc523d30",
    "Artistic": "b7fd9b73ea99602016a326e0b62e6646060d18febdd065ceca8bb482208c3d88",
    "CC0-1.0": "a2010f343487d3f7618affe54f789f5487602331c0a8d03f49e9a7c547cf0499",
    "GFDL-1.3": "110535522396708cea37c72a802c5e7e81391139f5f7985631c93ef242b206a4",
    "GPL-2": "8177f97513213526df2cf6184d8ff986c675afb514d4e68a404010521b880643",
    "GPL-3": "3972dc9744f6499f0f9b2dbf76696f2ae7ad8af9b23dde66d6af86c9dfb36986",
    "LGPL-2.1": "dc626520dcd53a22f727af3ee42c770e56c97a64fe3adb063799d8ab032fe551",
    "MPL-2.0": "fab3dd6bdab226f1c08630b1dd917e11fcb4ec5e1e020e2c16f83a0a13863e85",
}

# The Unicode Character Database the classes of the code points come from.
UNICODE_VERSION = "14.0.0"

LETTERS = "абвгдежзийклмнопрстуфхцчшщъыьэюяё"
SPACE, PUNCT, LATIN, OTHER_CYRILLIC, BOX, CONTROL, OTHER = range(33, 40)
CLASS_COUNT = 40
CAPITAL = 0x40
CLASS_NAMES = list(LETTERS) + ["space", "punctuation", "Latin",
                               "other Cyrillic", "box drawing", "control",
                               "other"]

# Beyond Cyrillic, the blocks whose characters get a class by their category;
# the rest of the code points are "other" (none of them is Russian text).
TEXT_BLOCKS = [(0x1E00, 0x1EFF), (0x2000, 0x23FF), (0x2500, 0x25FF),
               (0xE000, 0xE003), (0xFFFD, 0xFFFD)]

# Quarter bits; the highest cost a byte holds.
SCALE = 4
MAX_COST = 255

# Case states: word start, after one capital, in capitals, in small letters.
CASE_STATES = 4
MIN_RUSSIAN_LETTERS = 200000
# Fewer picks of a sign than this tell nothing of it; see pick_costs.
RARE_PICKS = 4


def fail(message):
    sys.exit("make_detect_stats: " + message)


# Exit status when the pinned input is not on this machine as pinned (a
# package missing, or its text changed by a new Debian release): the output
# cannot be remade here, which says nothing about the checked-in output, so
# CI reports it and goes on instead of failing.
UNAVAILABLE = 3


def unavailable(message):
    sys.stderr.write("make_detect_stats: pinned input unavailable: %s\n"
                     % message)
    sys.exit(UNAVAILABLE)


def classify(c):
    """Returns class | CAPITAL for code point c."""
    ch = chr(c)
    low = ch.lower() if 0x0400 <= c <= 0x04FF else ch
    if low in LETTERS and len(low) == 1:
        return LETTERS.index(low) | (CAPITAL if low != ch else 0)
    if c in (0x09, 0x0A, 0x0B, 0x0C, 0x0D):
        return SPACE
    if c < 0x20 or 0x7F <= c <= 0x9F or c == 0xFFFD:
        return CONTROL
    if c >= 0x0530 and not any(lo <= c <= hi for lo, hi in TEXT_BLOCKS):
        return OTHER
    category = unicodedata.category(ch)
    if category == "Zs":
        return SPACE
    capital = CAPITAL if category == "Lu" else 0
    if 0x0400 <= c <= 0x052F:
        return (OTHER_CYRILLIC | capital) if category[0] == "L" else OTHER
    if category[0] == "L" and (c < 0x0250 or 0x1E00 <= c <= 0x1EFF):
        return LATIN | capital
    if 0x2500 <= c <= 0x25FF or 0xE000 <= c <= 0xE003:
        return BOX
    if category[0] in "PNS":
        return PUNCT
    return OTHER


def tokens(text, table):
    """The class sequence the detector scores, as (class, code point, whether
    the triples count it): in a run of white space or of punctuation only the
    first character counts for the triples, every one for its pick cost."""
    out = []
    last = SPACE
    for ch in text:
        k = table[ord(ch)] if ord(ch) <= 0xFFFF else OTHER
        base = k & ~CAPITAL
        out.append((k, ord(ch), not (base in (SPACE, PUNCT) and base == last)))
        last = base
    return out


def pinned_source(corpus, text):
    """The package versions and the checksum the output names, for a training
    text that training_text() has checked against the corpus's pins: the
    versions the pins were made from, so that a later release of a package
    whose text is the same gives the same output."""
    packages = corpus.TRAINING_PACKAGES
    if not packages:
        fail("detect_corpus.TRAINING_PACKAGES names no package")
    for name, installed, pinned in corpus.version_drift(packages):
        sys.stderr.write("make_detect_stats: package %s is %s, pinned %s; the "
                         "text is the pinned one\n" % (name, installed, pinned))
    digest = hashlib.sha256(text.encode("utf-8")).hexdigest()
    if digest != corpus.PINNED_SHA256["training"]:
        fail("training_text() did not check its pin")
    return {name: corpus.PINNED_VERSIONS[name] for name in packages}, digest


def witten_bell(counts, lower):
    """P(c | context) for each context row of counts, smoothed with lower."""
    total = sum(counts)
    types = sum(1 for n in counts if n)
    if total == 0:
        return list(lower)
    return [(n + types * p) / (total + types) for n, p in zip(counts, lower)]


def cost(p):
    return min(MAX_COST, int(round(-math.log2(p) * SCALE)))


def build_model(paragraphs, table):
    k = CLASS_COUNT
    uni = [0] * k
    bi = [[0] * k for _ in range(k)]
    tri = [[[0] * k for _ in range(k)] for _ in range(k)]
    case = [[0, 0] for _ in range(CASE_STATES)]
    picked = [0] * 0x10000
    russian = 0
    for text in paragraphs:
        # Each paragraph ends a line, as in a file.
        seq = tokens(text + "\n", table)
        a = b = SPACE
        state = 0
        for t, point, counted in seq:
            picked[point] += 1
            if not counted:
                continue
            c = t & ~CAPITAL
            uni[c] += 1
            bi[b][c] += 1
            tri[a][b][c] += 1
            a, b = b, c
            if c < 33:
                russian += 1
                capital = 1 if t & CAPITAL else 0
                case[state][capital] += 1
                if not capital:
                    state = 3
                else:
                    state = 1 if state == 0 else 2
            else:
                state = 0
    total = sum(uni)
    p1 = [(n + 0.5) / (total + 0.5 * k) for n in uni]
    costs = []
    for a in range(k):
        for b in range(k):
            p2 = witten_bell(bi[b], p1)
            p3 = witten_bell(tri[a][b], p2)
            costs.extend(cost(p) for p in p3)
    case_costs = case_table(case)
    return uni, russian, costs, case_costs, pick_costs(table, picked)


def pick_costs(table, picked):
    """The cost of each code point within its class, -log2 P(c | class),
    with half a count added to every member; nothing for a Russian letter,
    whose triples and case say all. A sign seen fewer than RARE_PICKS times
    is told from one never seen by chance alone: such members of a class
    share their counts evenly, so that a sign the text happens to hold three
    times is no likelier than one it happens to lack."""
    members = [0] * CLASS_COUNT
    seen = [0] * CLASS_COUNT
    rare_members = [0] * CLASS_COUNT
    rare_seen = [0] * CLASS_COUNT
    for c in range(0x10000):
        k = table[c] & ~CAPITAL
        members[k] += 1
        seen[k] += picked[c]
        if picked[c] < RARE_PICKS:
            rare_members[k] += 1
            rare_seen[k] += picked[c]
    out = []
    for c in range(0x10000):
        k = table[c] & ~CAPITAL
        if k < 33:
            out.append(0)
            continue
        n = picked[c]
        if n < RARE_PICKS:
            n = rare_seen[k] / rare_members[k]
        out.append(cost((n + 0.5) / (seen[k] + 0.5 * members[k])))
    return out


def english_text():
    """The pinned English files, joined; refuses a missing or changed one."""
    parts = []
    for name, digest in sorted(ENGLISH_FILES.items()):
        path = os.path.join(ENGLISH_DIR, name)
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as e:
            unavailable("cannot read %s (package base-files): %s"
                        % (path, e))
        got = hashlib.sha256(data).hexdigest()
        if got != digest:
            unavailable("%s has sha256 %s, pinned %s" % (path, got, digest))
        parts.append(data.decode("ascii"))
    return "\n".join(parts)


def latin_model(text):
    """-log2 P(c | a b) over the 26 Latin letters and a gap (26), with runs of
    gaps counted once, Witten-Bell down to a unigram with half a count added;
    and the case costs of Latin letters in the four case states."""
    k = 27
    bi = [[0] * k for _ in range(k)]
    tri = [[[0] * k for _ in range(k)] for _ in range(k)]
    case = [[0, 0] for _ in range(CASE_STATES)]
    a = b = 26
    state = 0
    for ch in text:
        low = ch.lower()
        c = ord(low) - 0x61 if "a" <= low <= "z" else 26
        if c < 26:
            capital = 1 if ch != low else 0
            case[state][capital] += 1
            state = 3 if not capital else (1 if state == 0 else 2)
        else:
            state = 0
        if b == 26 and c == 26:
            continue
        bi[b][c] += 1
        tri[a][b][c] += 1
        a, b = b, c
    uni = [sum(bi[x][y] for x in range(k)) for y in range(k)]
    total = sum(uni)
    if uni[26] == 0 or min(uni[:26]) == 0:
        fail("the English text lacks some Latin letter")
    p1 = [(n + 0.5) / (total + 0.5 * k) for n in uni]
    costs = []
    for x in range(k):
        for y in range(k):
            p2 = witten_bell(bi[y], p1)
            costs.append([cost(p) for p in witten_bell(tri[x][y], p2)])
    return total, costs, case_table(case)


def case_table(case):
    out = []
    for small, capital in case:
        n = small + capital + 1.0
        out.append((cost((small + 0.5) / n), cost((capital + 0.5) / n)))
    return out


def class_pages(table, picks):
    """Pages of 256 code points that share one copy when equal, each entry
    the class in its low byte and the pick cost in its high byte."""
    pages = []
    index = []
    for hi in range(256):
        page = tuple(table[c] | picks[c] << 8
                     for c in range(hi * 256, (hi + 1) * 256))
        if page not in pages:
            pages.append(page)
        index.append(pages.index(page))
    return pages, index


HEADER = """\
// GENERATED BY tools/make_detect_stats.py; DO NOT EDIT.
// Remake with: python3 tools/make_detect_stats.py
"""


def write_header(path):
    text = HEADER + """
#ifndef QIRVA_DETECT_DETECT_STATS_H_
#define QIRVA_DETECT_DETECT_STATS_H_

#include <cstdint>

namespace qirva {

// Classes of code points, as the detector's model of Russian text sees them.
// Classes 0 to 32 are the Russian letters a to ya and yo, case folded.
inline constexpr int detect_class_count = %d;
inline constexpr int detect_space = %d;
inline constexpr int detect_punctuation = %d;
inline constexpr int detect_latin = %d;
inline constexpr int detect_other_cyrillic = %d;
inline constexpr int detect_box_drawing = %d;
inline constexpr int detect_control = %d;
inline constexpr int detect_other = %d;
// Set in a class entry for a capital letter.
inline constexpr int detect_capital = 0x%02X;
// Costs are -log2 of a probability in units of 1 / detect_cost_scale bits.
inline constexpr int detect_cost_scale = %d;
inline constexpr int detect_case_states = %d;

// The class of code point c, with the capital flag, is the low byte of
// detect_class_pages[detect_page_of[c >> 8]][c & 0xFF]; the high byte is the
// cost of c among the members of its class (0 for a Russian letter).
extern const std::uint8_t detect_page_of[256];
extern const std::uint16_t detect_class_pages[][256];

// Cost of class c after classes a and b:
// detect_triple_costs[(a * detect_class_count + b) * detect_class_count + c].
extern const std::uint8_t detect_triple_costs[];

// Cost of Latin letter c after a and b, case folded, 0 to 25 for a to z and
// 26 for anything else: detect_latin_triple_costs[a * 27 + b][c].
extern const std::uint8_t detect_latin_triple_costs[27 * 27][27];
// The case costs of Latin letters, in the states of detect_case_costs.
extern const std::uint8_t detect_latin_case_costs[detect_case_states][2];

// Cost of a small (0) or capital (1) Russian letter in each case state:
// word start, after one capital, in a run of capitals, in small letters.
extern const std::uint8_t detect_case_costs[detect_case_states][2];

}  // namespace qirva

#endif  // QIRVA_DETECT_DETECT_STATS_H_
""" % (CLASS_COUNT, SPACE, PUNCT, LATIN, OTHER_CYRILLIC, BOX, CONTROL, OTHER,
       CAPITAL, SCALE, CASE_STATES)
    with open(path, "w", encoding="ascii") as f:
        f.write(text)


def write_source(path, versions, digest, paragraphs, uni, russian, costs,
                 case_costs, latin_total, latin_costs, latin_case, pages,
                 index):
    out = [HEADER, "//\n"]
    out.append("// Training text: %d paragraphs, %d classes counted, %d of\n"
               "// them Russian letters; sha256 %s.\n"
               % (len(paragraphs), sum(uni), russian, digest[:32]))
    out.append("// Packages: %s.\n" % ", ".join(
        "%s %s" % kv for kv in sorted(versions.items())))
    out.append("// English: %d Latin letters and gaps from %s:\n// %s.\n" % (
        latin_total, ENGLISH_DIR, ", ".join(sorted(ENGLISH_FILES))))
    out.append("// Class counts:")
    for i, n in enumerate(uni):
        name = "U+%04X" % ord(LETTERS[i]) if i < 33 else CLASS_NAMES[i]
        out.append("%s %s %d" % ("\n//" if i % 5 == 0 else ";", name, n))
    out.append(".\n\n#include \"detect/detect_stats.h\"\n\n#include <cstdint>\n\n"
               "namespace qirva {\n\n// clang-format off\n")
    out.append("const std::uint8_t detect_page_of[256] = {\n")
    for row in range(0, 256, 16):
        out.append("    /* %02X */ %s,\n" % (row, ", ".join(
            "%d" % v for v in index[row:row + 16])))
    out.append("};\n\nconst std::uint16_t detect_class_pages[][256] = {\n")
    for n, page in enumerate(pages):
        out.append("    {  // page %d\n" % n)
        for row in range(0, 256, 16):
            out.append("        /* %02X */ %s,\n" % (row, ", ".join(
                "0x%04X" % v for v in page[row:row + 16])))
        out.append("    },\n")
    out.append("};\n\nconst std::uint8_t detect_triple_costs[] = {\n")
    k = CLASS_COUNT
    for a in range(k):
        for b in range(k):
            base = (a * k + b) * k
            row = costs[base:base + k]
            out.append("    /* %d %d */\n" % (a, b))
            for i in range(0, k, 20):
                out.append("    %s,\n" % ", ".join(
                    "%d" % v for v in row[i:i + 20]))
    out.append("};\n\nconst std::uint8_t detect_case_costs[%d][2] = {\n"
               % CASE_STATES)
    for name, (small, capital) in zip(
            ["word start", "after one capital", "in capitals",
             "in small letters"], case_costs):
        out.append("    {%d, %d},  // %s\n" % (small, capital, name))
    out.append("};\n\nconst std::uint8_t detect_latin_case_costs[%d][2] = {\n"
               % CASE_STATES)
    for (small, capital) in latin_case:
        out.append("    {%d, %d},\n" % (small, capital))
    out.append("};\n\nconst std::uint8_t detect_latin_triple_costs[27 * 27][27] = {\n")
    for ab, row in enumerate(latin_costs):
        out.append("    /* %s */ {%s},\n" % (
            "".join(chr(0x61 + x) if x < 26 else "_" for x in divmod(ab, 27)),
            ", ".join("%d" % v for v in row)))
    out.append("};\n// clang-format on\n\n}  // namespace qirva\n")
    with open(path, "w", encoding="ascii") as f:
        f.write("".join(out))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-o", "--output-dir",
                        default=os.path.join(REPO, "src", "detect"))
    parser.add_argument("--no-pin", action="store_true",
                        help="skip the pins, for trying out another corpus; "
                        "the output then says it is unpinned")
    args = parser.parse_args()
    if unicodedata.unidata_version != UNICODE_VERSION:
        fail("unicodedata is %s, the classes were made with %s"
             % (unicodedata.unidata_version, UNICODE_VERSION))
    import detect_corpus

    try:
        paragraphs = detect_corpus.training_text(verify=not args.no_pin)
    except detect_corpus.CorpusError as e:
        unavailable(str(e))
    if not paragraphs or not all(isinstance(p, str) and p for p in paragraphs):
        fail("training_text() gave no paragraphs, or an empty or non-text one")
    text = "\n".join(paragraphs)
    if "\ufffd" in text:
        fail("the training text holds U+FFFD: it was decoded wrongly")
    if args.no_pin:
        versions = {"unpinned": "-"}
        digest = hashlib.sha256(text.encode("utf-8")).hexdigest()
    else:
        versions, digest = pinned_source(detect_corpus, text)

    table = [classify(c) for c in range(0x10000)]
    uni, russian, costs, case_costs, picks = build_model(paragraphs, table)
    if russian < MIN_RUSSIAN_LETTERS:
        fail("only %d Russian letters in the training text" % russian)
    missing = [LETTERS[i] for i in range(33) if uni[i] == 0]
    if missing:
        fail("letters never seen: %s" % " ".join(missing))
    latin_total, latin_costs, latin_case = latin_model(english_text())
    pages, index = class_pages(table, picks)
    os.makedirs(args.output_dir, exist_ok=True)
    write_header(os.path.join(args.output_dir, "detect_stats.h"))
    write_source(os.path.join(args.output_dir, "detect_stats.cc"), versions,
                 digest, paragraphs, uni, russian, costs, case_costs,
                 latin_total, latin_costs, latin_case, pages, index)


if __name__ == "__main__":
    main()
