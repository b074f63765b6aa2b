#!/usr/bin/env python3
"""End-to-end tests of the seven-bit codings C (KOI-7), D (KOI-7-based
transliteration) and E (GOST 7.79-2000 transliteration): each as source and
as result, in every mode, with the report lines they give rise to."""

import cli_support
import reference_model
from cli_support import QirvaTestCase

TEXT = "Съешь же ещё этих мягких булок, да выпей чаю.\n"

# TEXT as each coding writes it: KOI-7 is KOI8-R with the top bit cleared
# (so yo becomes "#"), the transliterations spelled out by hand.
TEXT_C = bytes(b & 0x7F for b in TEXT.encode("koi8-r"))
TEXT_D = b"S<'>e<sh>x ve e<shch><o> <e>tih mqgkih bulok, da wypej <ch>a<u>.\n"
TEXT_E = b"S``esh` zhe eshhyo e`tix myagkix bulok, da vy`pej chayu.\n"

NOT_MAPPED = "Not mapped to Unicode:%s\n"


class SevenBitTest(QirvaTestCase):
    # (translation, source bytes, result bytes, report, why)
    CASES = [
        ("1C", TEXT.encode(), TEXT_C, "", "UTF-8 into KOI-7"),
        ("1D", TEXT.encode(), TEXT_D, "", "UTF-8 into D"),
        ("1E", TEXT.encode(), TEXT_E, "", "UTF-8 into E"),
        ("D1", TEXT_D, TEXT.encode(), "", "D back into UTF-8"),
        ("E1", TEXT_E, TEXT.encode(), "", "E back into UTF-8"),
        ("C1", TEXT_C, TEXT.replace("ё", "#").encode(),
         "", "KOI-7 back: yo was written as \"#\" and stays one"),
        ("C2", b"Hello\x7f", "хЕЛЛОЪ".encode("koi8-r"), "",
         "KOI-7 into KOI8-R: the top bit comes back"),
        ("DE", b"<Shch>i <sh>", b"Shhi sh", "", "D into E"),
        ("ED", b"Shhi sh", b"<Shch>i <sh>", "", "E into D"),
        ("CD", b"[]^", b"<sh><shch><ch>", "", "KOI-7 into D"),
        ("EC", b"y`Y`", b"Yy", "", "E into KOI-7: the case exchanged"),
        ("2C", b"\x80\xa3\xb3", b"?#3",
         "Not converted: BOX DRAWINGS LIGHT HORIZONTAL (128)\n",
         "from KOI8-R: box drawing is missing and shows its source byte"),

        # Unmapped source bytes: any byte 0x80..0xFF in a seven-bit source.
        ("C2", b"a\x80\xff", b"\xe1??", NOT_MAPPED % " 128 255",
         "KOI-7 source, 0x80 included"),
        ("D2", b"<sh\x80>", b"<\xd3\xc8?>", NOT_MAPPED % " 128",
         "a high byte breaks a bracket form off"),
        ("E2", b"Sh\xc0", b"\xfb?", NOT_MAPPED % " 192",
         "a high byte after a digraph"),
        ("E2u", b"Y\xff[U+2116]", b"\xf9?[U+2116]", NOT_MAPPED % " 255",
         "mode u still lists unmapped bytes"),

        # Unconverted characters from a seven-bit source show the code
        # point: the decoders record no source byte.
        ("C2", b"$", b"?", "Not converted: CURRENCY SIGN (U+00A4)\n",
         "KOI-7 \"$\" is the currency sign, which KOI8-R lacks"),
        ("CC", b"$", b"?", "Not converted: CURRENCY SIGN (U+00A4)\n",
         "nor KOI-7 itself"),
        ("CCs", b"$", b"o", "", "its substitution text"),
        ("CCu", b"$", b"[U+00A4]", "", "its escape"),
        ("CCu", b"[U+00A4]", b"[U+00A4]", "", "and the escape reads back"),
        ("DFu", b"<s[U+4E00]", b"LESS-THAN SIGN\nCYRILLIC SMALL LETTER ES\n?\n",
         "Not converted: (U+4E00)\n", "D source, from an escape"),
        ("EFu", b"Sh[U+4E00]", b"CYRILLIC CAPITAL LETTER SHA\n?\n",
         "Not converted: (U+4E00)\n", "E source, from an escape"),

        # The missing-character policy with a seven-bit result.
        ("1C", "€".encode(), b"?", "Not converted: EURO SIGN (U+20AC)\n",
         "mode 0"),
        ("1Cs", "€".encode(), b"<Euro>", "", "mode s"),
        ("1Cu", "€".encode(), b"[U+20AC]", "", "mode u"),
        ("1D", "€".encode(), b"?", "Not converted: EURO SIGN (U+20AC)\n",
         "mode 0"),
        ("1Ds", "€".encode(), b"<Euro>", "", "mode s"),
        ("1Du", "€Ж".encode(), b"[U+20AC]V", "", "mode u"),
        ("1E", "€".encode(), b"?", "Not converted: EURO SIGN (U+20AC)\n",
         "mode 0"),
        ("1Es", "€№".encode(), b"<Euro>No", "", "mode s"),
        ("1Eu", "€Ж".encode(), b"[U+20AC]Zh", "", "mode u"),
        ("5E", b"\xb9\xb9", b"??", "Not converted: NUMERO SIGN (185)\n",
         "a byte source shows the byte, once"),

        # Escapes in a seven-bit source: read only in mode u.
        ("C1u", b"[U+20AC]", "€".encode(), "", "KOI-7"),
        ("C1", b"[U+20AC]", "шу+20ацщ".encode(), "", "KOI-7, mode 0"),
        ("C1s", b"[U+20AC]", "шу+20ацщ".encode(), "", "KOI-7, mode s"),
        ("D1u", b"<s[U+20AC]>", "<с€>".encode(), "", "D, inside a broken form"),
        ("D1", b"<s[U+20AC]>", "<с[У+20АЦ]>".encode(), "", "D, mode 0"),
        ("E1u", b"Sh[U+20AC]", "Ш€".encode(), "", "E, after a digraph"),
        ("E1s", b"Sh[U+20AC]", "Ш[У+20АЦ]".encode(), "", "E, mode s"),

        ("C1", b"", b"", "", "an empty KOI-7 source"),
        ("D1", b"", b"", "", "an empty D source"),
        ("E1", b"", b"", "", "an empty E source"),
        ("1C", b"", b"", "", "an empty result"),
    ]

    def test_cases(self):
        for translation, source, result, report, why in self.CASES:
            with self.subTest(translation=translation, why=why):
                self.assertBytes(self.convert(translation, source, report),
                                 result)

    def test_every_substitution_text(self):
        # Each character that has a substitution text, on a line of its own,
        # into each seven-bit coding in mode s. They lack all of them but yo,
        # capital yo and the hard sign, so nearly every line is a text; the
        # reference model holds its own copy of the texts.
        text = "".join(chr(c) + "\n"
                       for c in sorted(reference_model.SUBSTITUTIONS)).encode()
        for coding in "CDE":
            translation = "1%ss" % coding
            with self.subTest(translation=translation):
                status, expected, report = reference_model.convert(translation,
                                                                   text)
                self.assertEqual(status, 0)
                self.assertBytes(self.convert(translation, text, report),
                                 expected)

    def test_long_text_through_files(self):
        # Longer than a block, so that forms and digraphs straddle block
        # edges of the reader (source bytes) and of the intermediate file.
        text = (TEXT * 2000).encode()
        for coding in "DE":
            with self.subTest(coding=coding):
                written = self.convert_files("1" + coding, text)
                self.assertGreater(len(written), 65536)
                self.assertBytes(self.convert_files(coding + "1", written),
                                 text)


if __name__ == "__main__":
    cli_support.main()
