#include "codings/koi7.h"

#include "codings/single_byte.h"
#include "codings/unicode_escape.h"
#include "state/state.h"
#include "streams/block_file.h"
#include "streams/cursors.h"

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
//
// Every pass of C, D and E runs with KOI8-R in byte_to_unicode[128..255], so
// the reverse table gives KOI8-R bytes, and 80-BF other than A3 and B3 (box
// drawing, blocks, signs) are characters no seven-bit coding can write.

namespace qirva {

Fetch fetch_seven_bit() {
  int b = BlockReader.get_byte();
  if (BlockReader.at_end)
    return {Fetch::end, 0};
  if (b >= 0x80) {
    unmapped_bytes[b] = 1;
    b = '?';
  }
  if (b == '[') {
    int c = b;
    read_unicode_escape(b, c);
    if (b == 0)
      return {Fetch::code_point, c};
  }
  return {Fetch::byte, b};
}

void decode_koi7() {
  for (;;) {
    Fetch in = fetch_seven_bit();
    if (in.kind == Fetch::end)
      return;
    int c = in.value;
    if (in.kind == Fetch::byte) {
      if (c >= 0x40) {
        // 40-7F => byte_to_unicode[b+80], a Cyrillic letter
        c = byte_to_unicode[c + 0x80];
      } else if (c == '$') {
        // 24 => U+00A4
        c = 0x00A4;
      }
      // 00-3F otherwise => itself, the "?" of a flagged byte included
    }
    put_code_unit(c);
  }
}

void encode_koi7() {
  const ReverseTable reverse;
  ReadCursor in(BlockReader);
  WriteCursor out(BlockWriter);
  for (;;) {
    int lo = in.get_byte();
    int hi = in.get_byte();
    if (in.at_end())
      return;
    out.put_byte(koi7_lookup(out, reverse, lo | (hi << 8)) & 0x7F);
  }
}

}  // namespace qirva
