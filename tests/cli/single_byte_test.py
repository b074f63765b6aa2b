#!/usr/bin/env python3
"""End-to-end tests of the single-byte codings: the missing-character policy
in each mode with its report, escapes read back in mode u, and a Russian
text converted between every pair of them and UTF-8, compared with Python's
codecs where they know both codings."""

import itertools
import unicodedata

import cli_support
import reference_model as model
from cli_support import QirvaTestCase

# The single-byte codings by their letters, as the reference model has them,
# and the coding letters with UTF-8 in front.
SINGLE_BYTE = "".join(model.coding_letter(n)
                      for n in model.SINGLE_BYTE_CODINGS)
UTF8_AND_SINGLE_BYTE = "1" + SINGLE_BYTE


def pairs(codings):
    """Every pair of the codings; under Wine, those with UTF-8 on a side
    (each coding read and written once), since the coders are the same code
    on both systems and every program start there costs a Wine process."""
    every = itertools.product(codings, repeat=2)
    if not cli_support.WINDOWS:
        return list(every)
    return [(s, r) for s, r in every if "1" in (s, r)]

# Python's codecs for the codings they know, by letter. mac_cyrillic is
# Apple's mapping with the euro sign at 0xFF, as ours is.
CODECS = {
    "1": "utf-8",
    "2": "koi8_r",
    "3": "cp866",
    "4": "iso8859_5",
    "5": "cp1251",
    "6": "mac_cyrillic",
}

# Our own text: capital and small letters, Yo, the hard sign, the numero
# sign, guillemets, a dash and digits, which the codings hold in different
# measure.
TEXT = (
    "\u0417\u0438\u043c\u043d\u0438\u043c \u0443\u0442\u0440\u043e\u043c "
    "\u0424\u0451\u0434\u043e\u0440 \u0432\u044b\u0448\u0435\u043b "
    "\u043d\u0430 \u043a\u0440\u044b\u043b\u044c\u0446\u043e \u0438 "
    "\u043e\u0431\u044a\u044f\u0432\u0438\u043b: "
    "\u00ab\u0401\u043b\u043a\u0443 \u0441\u0442\u0430\u0432\u0438\u043c "
    "\u0443 \u0434\u043e\u043c\u0430 \u2116 17!\u00bb \u2014 "
    "\u0438 \u0432\u0441\u0435 \u0441\u043e\u0441\u0435\u0434\u0438 "
    "\u0441\u043e\u0431\u0440\u0430\u043b\u0438\u0441\u044c \u043a "
    "\u0447\u0435\u0442\u044b\u0440\u0451\u043c \u0447\u0430\u0441\u0430\u043c.\n"
    "\u0429\u0435\u0434\u0440\u0430\u044f \u0425\u0430\u0440\u0438\u0442\u043e"
    "\u043d\u044c\u044f \u041f\u0435\u0442\u0440\u043e\u0432\u043d\u0430 "
    "\u043f\u0440\u0438\u043d\u0435\u0441\u043b\u0430 "
    "\u0446\u0435\u043b\u044b\u0439 \u0436\u0431\u0430\u043d "
    "\u0433\u043e\u0440\u044f\u0447\u0435\u0433\u043e \u0447\u0430\u044f.\n")

# Letters only, without Yo and the hard sign, which some of the DOS codings
# lack.
LETTERS_TEXT = (
    "\u042d\u0442\u043e\u0442 \u0448\u0443\u043c\u043d\u044b\u0439 "
    "\u0433\u043e\u0440\u043e\u0434 \u0436\u0434\u0435\u0442 "
    "\u0432\u0435\u0441\u043d\u044b, \u0430 \u042e\u043b\u044f "
    "\u0438 \u0413\u0440\u0438\u0448\u0430 \u0443\u0447\u0430\u0442 "
    "\u0446\u0438\u0444\u0440\u044b.\n")


def name_of(c):
    """The name the report gives a character, or None."""
    if 0x80 <= ord(c) <= 0x9F:
        return None
    return unicodedata.name(c, None)


def expected_report(source, result, text):
    """The report of converting text (as read from coding source) into
    coding result without a mode, for codings that Python knows."""
    missing = sorted({c for c in text if not can_encode(c, CODECS[result])})
    if not missing:
        return ""
    line = "Not converted:"
    for c in missing:
        if name_of(c):
            line += " " + name_of(c)
        if source == "1":
            line += " (U+%04X)" % ord(c)
        else:
            line += " (%d)" % c.encode(CODECS[source])[0]
    return line + "\n"


def can_encode(c, codec):
    try:
        c.encode(codec)
        return True
    except UnicodeEncodeError:
        return False


class MissingCharacterPolicyTest(QirvaTestCase):
    # CP1251 numero sign, euro sign, the byte of no character, and "A".
    CP1251_SAMPLE = b"\xb9\x88\x98A"

    # (translation, stdin, stdout, stderr, why)
    CASES = [
        ("52", CP1251_SAMPLE, b"???A",
         "Not mapped to Unicode: 152\n"
         "Not converted: EURO SIGN (136) NUMERO SIGN (185)\n",
         "mode 0: ? and both parts of the report"),
        ("52s", CP1251_SAMPLE, b"No<Euro>?A",
         "Not mapped to Unicode: 152\n",
         "mode s: the texts, nothing unconverted"),
        ("52u", CP1251_SAMPLE, b"[U+2116][U+20AC]?A",
         "Not mapped to Unicode: 152\n",
         "mode u: escapes, nothing unconverted"),
        ("25u", b"[U+2116][U+20AC]?A", b"\xb9\x88?A", "",
         "mode u reads the escapes back"),
        ("25", b"[U+2116]", b"[U+2116]", "",
         "without mode u an escape is text"),
        ("25s", b"[U+2116]", b"[U+2116]", "",
         "mode s leaves escapes alone too"),
        ("25u", b"[U+00E9]", b"[U+00E9]", "",
         "a character neither coding holds comes out as an escape again"),
        ("25u", b"[u+2116][U+211]", b"[u+2116][U+211]", "",
         "broken escapes pass through"),
        ("55", b"\x97\x98\x99", b"\x97?\x99", "Not mapped to Unicode: 152\n",
         "55 changes only the byte of no character"),
        ("5B", b"\xda\xa8\xb8",
         b"???",
         "Not converted: CYRILLIC CAPITAL LETTER IO (168)"
         " CYRILLIC CAPITAL LETTER HARD SIGN (218)"
         " CYRILLIC SMALL LETTER IO (184)\n",
         "Koi-8 has no Yo and no hard sign; listed by code point"),
        ("5Bs", b"\xda\xa8\xb8", b'<Hard>"E"e', "",
         "Koi-8 in mode s"),
        ("5Bu", b"\xda\xa8\xb8", b"[U+042A][U+0401][U+0451]", "",
         "Koi-8 in mode u"),
        ("5As", b"\xb8\x91", b'"e`', "",
         "Bulgarian: yo and a one-character text"),
        ("53s", b"\x97\x88", b"--<Euro>", "", "CP866: dash and euro"),
        ("52s", b"\xa0", b"\x9a", "",
         "mode s never replaces a character the coding holds"),
        ("42", b"\x80", b"?", "Not converted: (128)\n",
         "a control without a name"),
        ("42s", b"\x80", b"?", "Not converted: (128)\n",
         "mode s without a text: ? and recorded"),
        ("02s", b"\x00\x4e", b"?", "Not converted: (U+4E00)\n",
         "UCS-2 source: the code point in the report"),
        ("02u", b"\x00\x4e", b"[U+4E00]", "", "an escape needs no text"),
        ("12", "\u20ac".encode(), b"?", "Not converted: EURO SIGN (U+20AC)\n",
         "UTF-8 source"),
        ("G2", b"\x21\x16", b"?", "Not converted: NUMERO SIGN (U+2116)\n",
         "UTF-16BE source"),
        ("52u", b"\xc6", b"\xf6", "", "a held character is never escaped"),
    ]

    def test_cases(self):
        for translation, stdin, stdout, stderr, why in self.CASES:
            with self.subTest(translation=translation, why=why):
                self.assertBytes(self.convert(translation, stdin, stderr=stderr),
                                 stdout)

    def test_through_named_files(self):
        out = self.convert_files(
            "52", self.CP1251_SAMPLE,
            stderr="Not mapped to Unicode: 152\n"
                   "Not converted: EURO SIGN (136) NUMERO SIGN (185)\n")
        self.assertBytes(out, b"???A")

    def test_numero_sign_survives_52u_then_25u(self):
        koi8 = self.convert("52u", b"\xb9")
        self.assertBytes(koi8, b"[U+2116]")
        self.assertBytes(self.convert("25u", koi8), b"\xb9")

    def test_all_bytes_through_every_coding_and_back(self):
        every = bytes(range(256))
        for n in model.SINGLE_BYTE_CODINGS:
            letter = model.coding_letter(n)
            # A byte of no character (CP1251 0x98) reads as "?" and is listed.
            holes = [0x80 + i for i, c in enumerate(model.CODE_TABLES[n])
                     if c == 0]
            expected = bytes(ord("?") if b in holes else b for b in every)
            report = ("Not mapped to Unicode:%s\n"
                      % "".join("%4d" % b for b in holes) if holes else "")
            with self.subTest(coding=letter):
                self.assertBytes(self.convert(letter + letter, every,
                                              stderr=report), expected)
                ucs2 = self.convert(letter + "0", every, stderr=report)
                self.assertBytes(self.convert("0" + letter, ucs2), expected)


class RussianTextTest(QirvaTestCase):
    def source_text(self, coding, text):
        """text in coding: from Python's codecs where they know it, with "?"
        for what the coding lacks; otherwise from qirva itself in mode u."""
        if coding in CODECS:
            return text.encode(CODECS[coding], "replace")
        return self.convert("1%su" % coding, text.encode())

    def test_known_codings_match_python_codecs(self):
        for source, result in itertools.product(CODECS, repeat=2):
            translation = source + result
            with self.subTest(translation=translation):
                data = self.source_text(source, TEXT)
                text = data.decode(CODECS[source])
                out = self.convert(translation, data,
                                   stderr=expected_report(source, result, text))
                self.assertBytes(out, text.encode(CODECS[result], "replace"))

    def test_every_pair_in_mode_u_gives_the_text_back(self):
        utf8 = TEXT.encode()
        for source, result in pairs(UTF8_AND_SINGLE_BYTE):
            translation = source + result + "u"
            with self.subTest(translation=translation):
                data = self.convert("1%su" % source, utf8)
                out = self.convert(translation, data)
                back = self.convert(result + "1u", out)
                self.assertBytes(back, utf8)

    def test_every_pair_in_mode_0_matches_going_through_utf8(self):
        # The direct translation gives what the source read as UTF-8 and then
        # written in the result coding gives.
        for source, result in pairs(UTF8_AND_SINGLE_BYTE):
            translation = source + result
            with self.subTest(translation=translation):
                data = self.source_text(source, TEXT)
                direct = self.run_qirva([translation], stdin=data)
                self.assertEqual(direct.status, 0, repr(direct))
                as_utf8 = self.convert(source + "1", data)
                via = self.run_qirva(["1" + result], stdin=as_utf8)
                self.assertBytes(direct.stdout, via.stdout)

    def test_letters_in_the_dos_codings(self):
        # Where the DOS codings put the basic letters: 7 and 8 as CP866, 9 as
        # ISO 8859-5, A all 64 in order from 0x80, B as KOI8-R.
        def bulgarian(c):
            if "\u0410" <= c <= "\u044f":
                return bytes([0x80 + ord(c) - 0x410])
            return c.encode("ascii")

        expected = {
            "7": LETTERS_TEXT.encode("cp866"),
            "8": LETTERS_TEXT.encode("cp866"),
            "9": LETTERS_TEXT.encode("iso8859_5"),
            "A": b"".join(bulgarian(c) for c in LETTERS_TEXT),
            "B": LETTERS_TEXT.encode("koi8_r"),
        }
        for coding, data in expected.items():
            with self.subTest(coding=coding):
                self.assertBytes(self.convert("1" + coding,
                                              LETTERS_TEXT.encode()), data)
                self.assertBytes(self.convert(coding + "1", data),
                                 LETTERS_TEXT.encode())


if __name__ == "__main__":
    cli_support.main()
