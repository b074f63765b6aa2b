#include "codings/translit_gost.h"

#include "codings/seven_bit.h"

// Transliteration after system B of GOST 7.79-2000: ASCII letters and the
// grave accent only. Twenty letters are the Latin letter of their KOI-7 byte
// with the case exchanged, as in coding D; the others are
//
//   56 / 76  "V" "v"   ve          58 / 78  "X" "x"   kha
//   Zh zh    zhe       Ch ch  che  Sh sh  sha         Shh shh  shcha
//   Yo yo    yo        Yu yu  yu   Ya ya  ya
//   Y` y`    yeru      E` e`  e    60       soft sign  60 60   hard sign
//
// with only the first letter of a capital's sequence a capital. The two signs
// have no capital form: both cases are written as grave accents, and read
// back small, since the small letter's text comes first. Tse is always written
// "c"; the decoder also reads "cz".
//
// The decoder takes the longest digraph. After an opening capital the
// further letters may be of either case ("SHH", "Cz"), after a small opener
// small only ("sH" is two letters). What a digraph read ahead and did not use
// goes back to the reader, at most two bytes, to be decoded afresh: a byte
// 80-FF is flagged only then, and a "[" may then open an escape. Latin
// letters that open no digraph follow the KOI-7 rule, which gives "h", "q",
// "w" and "y" readings of their own although the encoder never writes them
// alone. The losses follow from the table: "cz" is one letter, so tse before
// ze reads back as tse alone, and ie before the soft sign ("e`") as e.

namespace qirva {

namespace {

// What the encoder never writes: the KOI-7 letters, with the case exchanged,
// of four Latin letters, and tse the long way.
// clang-format off
constexpr ExtraReading translit_gost_readings[] = {
    {"h", 0x0445}, {"H", 0x0425},    // kha
    {"q", 0x044F}, {"Q", 0x042F},    // ya
    {"w", 0x0432}, {"W", 0x0412},    // ve
    {"y", 0x044B}, {"Y", 0x042B},    // yeru
    {"cz", 0x0446}, {"Cz", 0x0426},  // tse
};
// clang-format on

}  // namespace

// clang-format off
const SevenBitSpelling translit_gost_spelling = {
    {
        /* 0xC0 */ "yu", "a", "b", "c", "d", "e", "f", "g",
        /* 0xC8 */ "x", "i", "j", "k", "l", "m", "n", "o",
        /* 0xD0 */ "p", "ya", "r", "s", "t", "u", "zh", "v",
        /* 0xD8 */ "`", "y`", "z", "sh", "e`", "shh", "ch", "``",
        /* 0xE0 */ "Yu", "A", "B", "C", "D", "E", "F", "G",
        /* 0xE8 */ "X", "I", "J", "K", "L", "M", "N", "O",
        /* 0xF0 */ "P", "Ya", "R", "S", "T", "U", "Zh", "V",
        /* 0xF8 */ "`", "Y`", "Z", "Sh", "E`", "Shh", "Ch", "``",
    },
    "yo",  // yo
    "Yo",  // capital yo
    translit_gost_readings,
};
// clang-format on

void decode_translit_gost() {
  decode_seven_bit(translit_gost_spelling);
}

void encode_translit_gost() {
  encode_seven_bit(translit_gost_spelling);
}

}  // namespace qirva
