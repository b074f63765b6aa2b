#include "codings/translit_koi7.h"

#include "codings/seven_bit.h"

// Transliteration on the KOI-7 pattern. A Cyrillic letter whose KOI-7 byte
// with its case exchanged is a Latin letter is written as that letter ("a" a,
// "q" ya, "v" zhe, "w" ve, "x" soft sign, "y" yeru); the fourteen others are
// bracket forms:
//
//   3C x 3E            "<u>" yu, "<e>" e, "<o>" yo, "<'>" hard sign, and
//                      "<U>" "<E>" "<O>" "<`>" for their capitals
//   3C x 68 3E         "<ch>" che, "<sh>" sha, "<Ch>" "<Sh>" their capitals
//   3C x 68 63 68 3E   "<shch>" shcha, "<Shch>" its capital
//
// Inside the brackets only the first letter may be a capital. Everything else
// below 0x80 is ASCII and stays as it is; "$" is U+0024 here, unlike KOI-7.
//
// Every form ends at its ">", so none is a prefix of another and the decoder
// takes a form all or nothing: one that breaks off at any byte, or at the end
// of the input, leaves the "<" as U+003C, and every byte read after it goes
// back to the reader to be decoded afresh. The byte that broke the form off
// may be a "[" that opens an escape, or a byte 80-FF, flagged only when it is
// read again.

namespace qirva {

// clang-format off
const SevenBitSpelling translit_koi7_spelling = {
    {
        /* 0xC0 */ "<u>", "a", "b", "c", "d", "e", "f", "g",
        /* 0xC8 */ "h", "i", "j", "k", "l", "m", "n", "o",
        /* 0xD0 */ "p", "q", "r", "s", "t", "u", "v", "w",
        /* 0xD8 */ "x", "y", "z", "<sh>", "<e>", "<shch>", "<ch>", "<'>",
        /* 0xE0 */ "<U>", "A", "B", "C", "D", "E", "F", "G",
        /* 0xE8 */ "H", "I", "J", "K", "L", "M", "N", "O",
        /* 0xF0 */ "P", "Q", "R", "S", "T", "U", "V", "W",
        /* 0xF8 */ "X", "Y", "Z", "<Sh>", "<E>", "<Shch>", "<Ch>", "<`>",
    },
    "<o>",  // yo
    "<O>",  // capital yo
    {},     // every text reads back, and nothing else
};
// clang-format on

void decode_translit_koi7() {
  decode_seven_bit(translit_koi7_spelling);
}

void encode_translit_koi7() {
  encode_seven_bit(translit_koi7_spelling);
}

}  // namespace qirva
