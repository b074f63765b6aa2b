"""Random differential test of the qirva binary against reference_model.py.

Run as `python3 tests/cli/differential_test.py PATH_TO_QIRVA`. Every
translation with a source in 0..9, A..E, G, a result in 0..G and a mode of
none, "s" or "u" converts random inputs from standard input to standard
output; the status, the output bytes and the report must equal what the
model gives. The inputs are made of pieces that matter for the source coding:
escapes whole and broken, bracket forms, digraph openers, high bytes, NUL
bytes, UTF-8 forms of every length, odd lengths, and a few inputs longer than
one 65,536-byte block so that lookahead straddles a block edge.

The seed is fixed (QIRVA_DIFF_SEED overrides it) and printed with every
failure, together with the translation and the input in hex, and with the
input shrunk to a small one that still differs.

The coding letters come from the binary's usage text, and the model says
which of them may be a source. A translation the binary rejects where the
model converts is a difference like any other: it fails.
"""

import concurrent.futures
import functools
import os
import random
import re
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cli_support  # noqa: E402
import reference_model as model  # noqa: E402

SEED = int(os.environ.get("QIRVA_DIFF_SEED", "7791"))
MODES = ["", "s", "u"]
SMALL_INPUTS_PER_TRANSLATION = 8
BLOCK = 65536
WORKERS = min(8, os.cpu_count() or 1)

# One coding of the usage text: two spaces, the letter, a colon, the label.
USAGE_CODING = re.compile(rb"  ([0-9A-Z]): ([^\t\n]+)")


@functools.lru_cache(maxsize=None)
def letters():
    """The coding letters in the order of the binary's usage text."""
    usage = subprocess.run([cli_support.QIRVA, "--help"], stdout=subprocess.PIPE,
                           check=True).stdout
    listing = usage[usage.index(b"codings:\n"):usage.index(b"Examples:\n")]
    found = "".join(m.group(1).decode() for m in USAGE_CODING.finditer(listing))
    if not found:
        raise AssertionError("no coding in the usage text:\n%r" % usage)
    return found


def accepted(translation):
    try:
        model.parse_translation(translation.encode())
    except model.Rejected:
        return False
    return True


def sources():
    """The letters the model takes as a source (F is a result only)."""
    return [c for c in letters() if accepted(c + letters()[0])]


def results():
    return [c for c in letters() if accepted(letters()[0] + c)]

# ---- pieces of input ---------------------------------------------------

NAMED = sorted(model.CHAR_NAMES)
TABLE_CPS = sorted(set(c for t in model.CODE_TABLES.values() for c in t if c))
CYRILLIC = list(range(0x0410, 0x0450)) + [0x0401, 0x0451]
ODD_CPS = [0x0000, 0x0024, 0x005B, 0x005D, 0x0060, 0x0080, 0x009F, 0x00A4, 0x00E9,
           0x042A, 0x4E00, 0xD83D, 0xDE00, 0xE000, 0xE003, 0xFEFF, 0xFFFE, 0xFFFF]


def random_cp(rng):
    r = rng.random()
    if r < 0.35:
        return rng.choice(CYRILLIC)
    if r < 0.55:
        return rng.randrange(0x20, 0x7F)
    if r < 0.75:
        return rng.choice(TABLE_CPS)
    if r < 0.85:
        return rng.choice(NAMED)
    if r < 0.93:
        return rng.choice(ODD_CPS)
    return rng.randrange(0x10000)


def escape_piece(rng):
    """An escape of mode u, whole or broken in one of the ways that matter."""
    cp = random_cp(rng)
    whole = b"[U+%04X]" % cp
    r = rng.random()
    if r < 0.4:
        return whole
    return rng.choice([
        b"[U+%04x]" % cp,                  # lower-case digits
        b"[u+%04X]" % cp,                  # lower-case u
        b"[U+%03X]" % (cp & 0xFFF),        # three digits
        b"[U+%05X]" % cp,                  # five digits
        b"[U+%04X" % cp + bytes([rng.randrange(256)]),  # no "]"
        b"[" + whole,                      # "[[U+....]"
        whole[:rng.randrange(1, 8)],       # cut short
        b"[U+\x00" + whole[4:],            # NUL inside
        b"[U+" + bytes([rng.randrange(0x80, 0x100)]) + b"123]",
        b"[U-0041]", b"[U+00G1]", b"[", b"[[", b"[U", b"[U+", b"]",
    ])


BRACKET_FORMS = [b"<'>", b"<E>", b"<O>", b"<U>", b"<`>", b"<e>", b"<o>", b"<u>",
                 b"<Ch>", b"<ch>", b"<Sh>", b"<sh>", b"<Shch>", b"<shch>"]


def bracket_piece(rng):
    form = rng.choice(BRACKET_FORMS)
    r = rng.random()
    if r < 0.45:
        return form
    if r < 0.7:
        return form[:rng.randrange(1, len(form))]  # broken off
    return rng.choice([
        b"<SH>", b"<CH>", b"<sH>", b"<Shc>", b"<shc", b"<<sh>", b"<x>", b"<s\x00",
        b"<S", b"<", b"<<", b"<sh[U+0416]", b"<[U+0041]", b"<s\xc1h>", b"<ShcH>",
        b"<Sh\x80>", b"<" + escape_piece(rng), b"<Shch" + bytes([rng.randrange(256)]),
        b"<" + bytes([rng.randrange(256)]) + b">",
    ])


def digraph_piece(rng):
    first = rng.choice(b"CcSsYyZzEe`")
    rest = bytes(rng.choice(b"hHzZoOaAuU`e[") for _ in range(rng.randrange(0, 4)))
    r = rng.random()
    if r < 0.1:
        rest += bytes([rng.randrange(0x80, 0x100)])
    elif r < 0.15:
        rest += b"\x00"
    elif r < 0.25:
        rest += escape_piece(rng)
    return bytes([first]) + rest


def text_piece(rng):
    return bytes(rng.choice(b"Hello world, Shchi YOzh `` $#3 Chaj\r\n")
                 for _ in range(rng.randrange(1, 12)))


def high_piece(rng):
    return bytes(rng.randrange(0x80, 0x100) for _ in range(rng.randrange(1, 4)))


def any_bytes(rng):
    return bytes(rng.randrange(256) for _ in range(rng.randrange(1, 6)))


def utf8_piece(rng):
    r = rng.random()
    if r < 0.5:
        return chr(random_cp(rng)).encode("utf-8", "surrogatepass")
    if r < 0.6:
        return chr(rng.randrange(0x10000, 0x110000)).encode("utf-8")
    return rng.choice([
        bytes([rng.randrange(0xF0, 0x100)]),        # skipped lead
        bytes([rng.randrange(0xF0, 0x100), rng.randrange(0xF0, 0x100)]),
        bytes([rng.randrange(0x80, 0xC0)]),         # stray continuation
        bytes([rng.randrange(0xC0, 0xF0)]),         # lead cut short
        bytes([rng.randrange(0xE0, 0xF0), rng.randrange(0x80, 0xC0)]),
        b"\xc0\x80", b"\xe0\x80\x80", b"\xef\xbb\xbf", b"\x00",
        escape_piece(rng), any_bytes(rng),
    ])


def two_byte_piece(rng, big_endian):
    units = [random_cp(rng) for _ in range(rng.randrange(1, 5))]
    if rng.random() < 0.2:
        units = [ord(ch) for ch in escape_piece(rng).decode("latin-1")]
    fmt = ">" if big_endian else "<"
    return struct.pack(fmt + "%dH" % len(units), *units)


def piece_makers(source):
    """(weight, maker) pairs for the pieces of a source coding."""
    if source == "0":
        return [(1, lambda rng: two_byte_piece(rng, False))]
    if source == "G":
        return [(1, lambda rng: two_byte_piece(rng, True))]
    if source == "1":
        return [(6, utf8_piece), (1, text_piece)]
    eight_bit = [(3, any_bytes), (2, high_piece), (3, escape_piece), (2, text_piece),
                 (1, lambda rng: b"\x00"), (1, lambda rng: b"\x98")]
    if source == "C":
        return eight_bit + [(3, lambda rng: bytes([rng.randrange(0x20, 0x80)]))]
    if source == "D":
        return eight_bit + [(6, bracket_piece)]
    if source == "E":
        return eight_bit + [(7, digraph_piece)]
    return eight_bit


def make_input(rng, source, length):
    makers = piece_makers(source)
    weights = [w for w, _ in makers]
    out = bytearray()
    while len(out) < length:
        out += rng.choices(makers, weights)[0][1](rng)
    if source in "0G" and rng.random() < 0.3:
        out.append(rng.randrange(256))  # odd length: the last byte is dropped
    elif rng.random() < 0.15:
        del out[length:]  # cut a piece short at the very end
    return bytes(out)


def make_big_input(rng, source):
    """Longer than one block; the sizes sit on block edges of the reader
    (source bytes) or of the intermediate file (two bytes per character)."""
    size = rng.choice([BLOCK - 1, BLOCK, BLOCK + 1, BLOCK // 2, BLOCK // 2 + 1,
                       BLOCK + rng.randrange(2, 3000)])
    data = make_input(rng, source, size)
    return data[:size] if len(data) > size and rng.random() < 0.7 else data


def make_edge_input(rng, source):
    """Plain filler up to a few bytes before the end of the first block,
    then pieces, so that an escape, a bracket form, a digraph or a UTF-8
    sequence is cut by the block edge."""
    filler = {"0": b"a\x00", "G": b"\x00a", "1": b"a"}.get(source, b"x")
    size = BLOCK - rng.randrange(1, 9)
    data = (filler * BLOCK)[:size]
    return data + make_input(rng, source, rng.randrange(16, 200))


# ---- running -----------------------------------------------------------

def model_result(translation, data):
    return cli_support.Result(*model.convert(translation, data))


def same(a, b):
    return a.status == b.status and a.stdout == b.stdout and a.stderr == b.stderr


class DifferentialCase(cli_support.QirvaTestCase):
    maxDiff = None

    def run_all(self, cases):
        """Runs (translation, input) pairs on the binary, in parallel."""
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            return list(pool.map(lambda c: self.run_qirva([c[0]], stdin=c[1]), cases))

    def differs(self, translation, data):
        return not same(self.run_qirva([translation], stdin=data),
                        model_result(translation, data))

    def shrink(self, translation, data, budget=400):
        """A smaller input on which the binary and the model still differ."""
        step = max(1, len(data) // 2)
        while step >= 1 and budget > 0:
            i = 0
            while i < len(data) and budget > 0:
                trial = data[:i] + data[i + step:]
                budget -= 1
                if self.differs(translation, trial):
                    data = trial
                else:
                    i += step
            step //= 2
        return data

    def describe(self, translation, data, got, expected):
        i = cli_support.first_difference(got.stdout, expected.stdout)
        lines = [
            "seed %d, translation %r, input (%d bytes): %s" % (
                SEED, translation, len(data), data.hex(" ") if len(data) <= 600
                else cli_support.hexdump(data, 200)),
            "  binary: status %d, stderr %r" % (got.status, got.stderr),
            "  model:  status %d, stderr %r" % (expected.status, expected.stderr),
        ]
        if got.stdout != expected.stdout:
            lines.append("  stdout differs at offset %d (lengths %d, %d):" % (
                i, len(got.stdout), len(expected.stdout)))
            lines.append("    binary %s" % cli_support.hexdump(got.stdout[max(0, i - 8):], 40))
            lines.append("    model  %s" % cli_support.hexdump(expected.stdout[max(0, i - 8):], 40))
        return "\n".join(lines)

    def check(self, cases):
        """Compares every case; fails with the first few differences, each
        with a shrunk input."""
        results = self.run_all(cases)
        failures = []
        for (translation, data), got in zip(cases, results):
            expected = model_result(translation, data)
            if not same(got, expected):
                failures.append((translation, data, got, expected))
        if not failures:
            return
        report = ["%d of %d runs differ from the model" % (len(failures), len(cases))]
        shown = set()
        for translation, data, got, expected in failures:
            if translation in shown or len(shown) >= 6:
                continue
            shown.add(translation)
            report.append(self.describe(translation, data, got, expected))
            small = self.shrink(translation, data)
            if small != data:
                report.append("  shrunk: " + self.describe(
                    translation, small, self.run_qirva([translation], stdin=small),
                    model_result(translation, small)))
        self.fail("\n".join(report))


class SourceCodingTest(DifferentialCase):
    """Each source coding with every result and mode on random inputs."""

    def test_every_source(self):
        self.assertEqual(results(), list(letters()))
        for source in sources():
            with self.subTest(source=source):
                self.run_source(source)

    def run_source(self, source):
        rng = random.Random("%d-%s" % (SEED, source))
        cases = []
        for result in results():
            for mode in MODES:
                translation = source + result + mode
                for _ in range(SMALL_INPUTS_PER_TRANSLATION):
                    cases.append((translation, make_input(rng, source, rng.randrange(0, 120))))
                cases.append((translation, b""))
        # A few long inputs for this source, each with a random result and mode.
        for make in (make_big_input, make_big_input, make_big_input,
                     make_edge_input, make_edge_input):
            translation = source + rng.choice(results()) + rng.choice(MODES)
            cases.append((translation, make(rng, source)))
        self.check(cases)


class BlockEdgeTest(DifferentialCase):
    """Each multi-byte form of a source placed so that the first block edge
    falls at every offset inside it."""

    FORMS = {
        "1": [b"\xe2\x82\xac", b"\xd0\x96", b"\xf0\x41"],
        "5": [b"[U+0416]", b"[U+04"],
        "C": [b"[U+0416]", b"[U+04"],
        "D": [b"<Shch>", b"<Shc>", b"<s[U+0416]"],
        "E": [b"Shh", b"Sh[U+0416]", b"Y`", b"``"],
    }

    def test_forms_across_the_edge(self):
        cases = []
        for source, forms in self.FORMS.items():
            for form in forms:
                for before in range(1, len(form) + 1):
                    data = b"a" * (BLOCK - before) + form + b"a"
                    cases.append((source + "0u", data))
        self.check(cases)


class TranslationParsingTest(DifferentialCase):
    """Translations of every shape: the letter rule on signed bytes, lengths,
    the third byte, the ranges, and the options that stand alone."""

    FIXED = [b"", b"-", b"-V", b"--help", b"-x", b"--version", b"-V2", b"F2", b"F0", b"2F",
             b"5H", b"H5", b"52S", b"52su", b"5g", b"5@", b"5?", b"?5", b"@5", b":0",
             b"\x805", b"5\x80", b"\xff\xff", b"\xd0\x96", b"g1", b"G1u", b"1Gs", b"00x",
             b"5", b"5252", b"52 ", b"gG", b"/0", b"0/"]

    def test_translations(self):
        rng = random.Random("%d-translations" % SEED)
        pool = (b"0123456789ABCDEFGabcdefgHhZz:;<=>?@/-suS[`{\x7f"
                + bytes(range(0x80, 0x100, 7)))
        translations = list(self.FIXED)
        for _ in range(300):
            length = rng.choice([1, 2, 2, 3, 3, 4])
            translations.append(bytes(rng.choice(pool) for _ in range(length)))
        cases = [(t, b"Hello \x98[U+0416]<sh> \xd0\x96\x00") for t in translations]
        self.check(cases)


class ModelExamplesTest(unittest.TestCase):
    """The model itself on examples worked out by hand, so that a fault in
    the model shows here and not only as a difference from the binary."""

    EXAMPLES = [
        # (translation, input, stdout, stderr)
        ("52", b"\x98\x88\xb9\xc6", b"???\xf6",
         "Not mapped to Unicode: 152\nNot converted: EURO SIGN (136) NUMERO SIGN (185)\n"),
        ("52s", b"\xb9\x88", b"No<Euro>", ""),
        ("52u", b"\xb9", b"[U+2116]", ""),
        ("25u", b"[U+2116]", b"\xb9", ""),
        ("12", "\u20ac".encode(), b"?", "Not converted: EURO SIGN (U+20AC)\n"),
        ("42", b"\x80", b"?", "Not converted: (128)\n"),
        ("1F", b"\xf0\x9f\x98\x80 ", b"?\nSPACE\n",
         "1 UTF-8 skips produced\nNot converted: (U+07D8)\n"),
        ("3F", b"Hi\r\n\x80",
         b"LATIN CAPITAL LETTER H\nLATIN SMALL LETTER I\nCARRIAGE RETURN\nLINE FEED\n"
         b"CYRILLIC CAPITAL LETTER A\n", ""),
        ("55u", b"[U+0041][u+0416][U+04a0][U+041][U+0041x[[U+0041][U+00",
         b"A[u+0416][U+04a0][U+041][U+0041x[A[U+00", ""),
        ("0G", b"\xff\xfe\x41\x00\x42", b"\xfe\xff\x00\x41", ""),
        ("G1", b"\xd8\x3d\xde\x00", b"\xed\xa0\xbd\xed\xb8\x80", ""),
        ("C1", b"$#3[\x7f\x80", "\u00a4#3\u0448\u042a?".encode(), "Not mapped to Unicode: 128\n"),
        ("CC", b"$", b"?", "Not converted: CURRENCY SIGN (U+00A4)\n"),
        ("CCs", b"$", b"o", ""),
        ("CCu", b"$", b"[U+00A4]", ""),
        ("D1", b"<SH><sH><Shc><<sh><x><s\x00<sh",
         "<\u0421\u0425><\u0441\u0425><\u0421\u0445\u0446><\u0448<\u044c><\u0441\x00<\u0441\u0445"
         .encode(), ""),
        ("D1u", b"<[U+00A3]<s[U+0416]", "<\u00a3<\u0441\u0416".encode(), ""),
        ("E1", b"SH SHH ShH CZ YO ZH sH cH yO zH Shhh shc ` `` ``` ```` e` z\x00 Hello Y\x80",
         "\u0428 \u0429 \u0429 \u0426 \u0401 \u0416 \u0441\u0425 \u0446\u0425 \u044b\u041e "
         "\u0437\u0425 \u0429\u0445 \u0448\u0446 \u044c \u044a \u044a\u044c \u044a\u044a "
         "\u044d \u0437\x00 \u0425\u0435\u043b\u043b\u043e \u042b?".encode(),
         "Not mapped to Unicode: 128\n"),
        ("E1u", b"Sh[U+00A3]", "\u0428\u00a3".encode(), ""),
        ("1D", "\u0401\u0451\u0429\u0449\u042a\u044a\u00a3".encode(),
         b"<O><o><Shch><shch><`><'>?", "Not converted: POUND SIGN (U+00A3)\n"),
        ("1E", "\u0429\u042a\u044b\u042d\u042e\u0416\u0446\u0451".encode(),
         b"Shh``y`E`YuZhcyo", ""),
        ("1Bs", "\u042a\u0401".encode(), b'<Hard>"E', ""),
        ("1As", "\u0451\u2018".encode(), b'"e`', ""),
        ("F2", b"", b"", "15Incorrect translation mode\n"),
        # The letter one past the last coding stands for none.
        ("5" + model.coding_letter(model.CODING_COUNT), b"", b"",
         "5Incorrect translation mode\n"),
        (model.coding_letter(model.CODING_COUNT) + "5", b"", b"",
         "%dIncorrect translation mode\n" % model.CODING_COUNT),
        (b"\x805", b"", b"", "-176Incorrect translation mode\n"),
        ("-V", b"", model.VERSION_LINE.encode("ascii"), ""),
        ("52su", b"", b"", "5Incorrect translation mode\n"),
    ]

    def test_examples(self):
        for translation, data, stdout, stderr in self.EXAMPLES:
            with self.subTest(translation=translation, input=data):
                status = 4 if stderr.endswith("Incorrect translation mode\n") else 0
                self.assertEqual(model.convert(translation, data), (status, stdout, stderr))


    def test_transliterations_read_back_their_letters(self):
        # One letter a word: two soft signs in a row would read back as a hard sign.
        letters = " ".join(chr(c) for c in model.KOI7_TRANSLIT_LETTERS).encode("utf-16-le")
        soft = {"\u042a": "\u044a", "\u042c": "\u044c"}  # E has no capital hard or soft sign
        for coding in "CDE":
            with self.subTest(coding=coding):
                status, written, report = model.convert("0" + coding, letters)
                self.assertEqual((status, report), (0, ""))
                _, back, _ = model.convert(coding + "0", written)
                expected = letters.decode("utf-16-le")
                if coding == "C":
                    expected = expected.replace("\u0401", "3").replace("\u0451", "#")
                if coding == "E":
                    expected = "".join(soft.get(ch, ch) for ch in expected)
                self.assertEqual(back.decode("utf-16-le"), expected)


if __name__ == "__main__":
    cli_support.main()
