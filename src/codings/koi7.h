#ifndef QIRVA_CODINGS_KOI7_H_
#define QIRVA_CODINGS_KOI7_H_

#include "codings/single_byte.h"
#include "streams/cursors.h"

namespace qirva {

// Coding C as source: 40-7F are the Cyrillic letters of KOI8-R C0-FF, "$" is
// U+00A4 and the rest of 00-3F is ASCII. Flags 80-FF in unmapped_bytes and
// reads escapes back in mode u; records nothing in byte_of_char.
void decode_koi7();

// Coding C as result: each letter (and ASCII) as its KOI8-R byte with the top
// bit cleared, so that yo and capital yo (U+0451, U+0401) become "#" and "3";
// anything else through the missing-character policy.
void encode_koi7();

// What fetch_seven_bit found.
struct Fetch {
  enum Kind {
    end,         // the input is over; value is 0
    code_point,  // value is the code point of an escape, to write as it is
    byte,        // value is a byte 00-7F for the coding to map
  };
  Kind kind;
  int value;
};

// Writes code point c to the intermediate file, low byte first: the last
// step of the decoders of codings C, D and E.
inline void put_code_unit(int c) {
  BlockWriter.put_byte(c & 0xFF);
  BlockWriter.put_byte(c >> 8);
}

// The first step of the decoders of codings C, D and E: reads one byte from
// BlockReader. A byte 80-FF is flagged in unmapped_bytes and comes back as
// "?". In mode u a "[" that opens a whole escape comes back as its code
// point; one that does not has given back what it read after the "[".
Fetch fetch_seven_bit();

// The KOI8-R byte of c when a seven-bit coding can carry it, or -1.
inline int koi7_byte(const ReverseTable& reverse, int c) {
  int k = reverse.find(c);
  if (k >= 0x80 && k <= 0xBF && k != 0xA3 && k != 0xB3)
    return -1;
  return k;
}

// The first step of the encoders of codings C, D and E: for code point c, its
// KOI8-R byte from reverse (its own value below 0x80) when a seven-bit coding
// can carry it (ASCII, U+0451, U+0401 and the letters of C0-FF); otherwise what
// apply_missing_policy returns for c, after it has written any prefix. The
// policy writes that prefix to BlockWriter itself, so the cursor's position
// goes back to the stream around that call.
inline int koi7_lookup(WriteCursor& out, const ReverseTable& reverse, int c) {
  int k = koi7_byte(reverse, c);
  if (k < 0) [[unlikely]]
    k = apply_missing_policy(out, c);
  return k;
}

}  // namespace qirva

#endif  // QIRVA_CODINGS_KOI7_H_
