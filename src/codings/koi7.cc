#include "codings/koi7.h"

#include "codings/seven_bit.h"

// KOI-7, one seven-bit byte per character:
//
//   00-3F  ASCII, except 24 "$", which is U+00A4
//   40-5F  the small Cyrillic letters, in KOI8-R order: byte_to_unicode[b+80]
//   60-7F  the capitals likewise; 7F is the hard sign U+042A, not a control
//   80-FF  not part of the coding: flagged, read as "?"
//
// The encoder writes the KOI8-R byte of a character with its top bit cleared.
// That also puts yo (U+0451, KOI8-R A3) at 23 "#" and capital yo (U+0401, B3)
// at 33 "3", and ASCII text at 40-7F reads back as Cyrillic: the coding has
// no way to tell them apart.
// Neither direction is its own inverse for "$": the encoder writes U+0024 as
// 24, which reads back as U+00A4, and U+00A4 itself has no byte.

namespace qirva {

namespace {

// "#" and "3" are yo's texts but read as themselves; "$" is no text at all.
constexpr ExtraReading koi7_readings[] = {
    {"#", '#'}, {"3", '3'}, {"$", 0x00A4},  // the currency sign
};

}  // namespace

// clang-format off
const SevenBitSpelling koi7_spelling = {
    {
        /* 0xC0 */ "@", "A", "B", "C",  "D", "E", "F", "G",
        /* 0xC8 */ "H", "I", "J", "K",  "L", "M", "N", "O",
        /* 0xD0 */ "P", "Q", "R", "S",  "T", "U", "V", "W",
        /* 0xD8 */ "X", "Y", "Z", "[", "\\", "]", "^", "_",
        /* 0xE0 */ "`", "a", "b", "c",  "d", "e", "f", "g",
        /* 0xE8 */ "h", "i", "j", "k",  "l", "m", "n", "o",
        /* 0xF0 */ "p", "q", "r", "s",  "t", "u", "v", "w",
        /* 0xF8 */ "x", "y", "z", "{",  "|", "}", "~", "\x7F",
    },
    "#",  // yo
    "3",  // capital yo
    koi7_readings,
};
// clang-format on

void decode_koi7() {
  decode_seven_bit(koi7_spelling);
}

void encode_koi7() {
  encode_seven_bit(koi7_spelling);
}

}  // namespace qirva
