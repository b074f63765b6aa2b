#include "codings/utf8.h"

#include "registry/state.h"
#include "streams/block_file.h"

// UTF-8 limited to the forms a 16-bit unit can hold:
//
//   0000-007F  0xxxxxxx
//   0080-07FF  110xxxxx 10xxxxxx
//   0800-FFFF  1110xxxx 10xxxxxx 10xxxxxx
//
// The decoder never rejects anything and never stops early. It looks only at
// the lead byte: continuation bytes are not checked (only their low six bits
// are used), overlong forms and surrogates are taken as they come, and a
// stray continuation byte in lead position is read as a two-byte lead. A lead
// byte 0xF0..0xFF cannot be held in 16 bits: it alone is skipped and counted,
// and the bytes after it are decoded as sequences of their own. Escapes of
// mode u are ordinary text here. Nothing else reads or writes the streams
// while these loops run, so they work on cursors.

namespace qirva {

void decode_utf8() {
  ReadCursor in(BlockReader);
  WriteCursor out(BlockWriter);
  for (;;) {
    int b0 = in.get_byte();
    int c;
    if (b0 <= 0x7F) {
      // 00-7F => T1
      c = b0;
    } else {
      int b1 = in.get_byte();
      if (b0 <= 0xDF) {
        // 80-DF => T2 Tx (80-BF taken as a lead as well)
        c = ((b0 & 0b00011111) << 6) | (b1 & 0b00111111);
      } else if (b0 <= 0xEF) {
        // E0-EF => T3 Tx Tx
        int b2 = in.get_byte();
        c = ((b0 & 0b00001111) << 12) | ((b1 & 0b00111111) << 6) |
            (b2 & 0b00111111);
      } else {
        // F0-FF => skipped; the byte after it starts the next sequence. At
        // the end nothing is given back and the end stays reported.
        ++utf8_skips;
        if (!in.at_end()) {
          in.unget_byte(b1);
          continue;
        }
        return;
      }
    }
    // One test after all reads of a sequence: a sequence cut short by the
    // end is dropped whole.
    if (in.at_end())
      return;
    out.put_byte(c & 0xFF);
    out.put_byte(c >> 8);
  }
}

void encode_utf8() {
  ReadCursor in(BlockReader);
  WriteCursor out(BlockWriter);
  for (;;) {
    int lo = in.get_byte();
    int hi = in.get_byte();
    if (in.at_end())
      return;
    int c = lo | (hi << 8);
    if (c <= 0x7F) {
      out.put_byte(c);
    } else if (c <= 0x7FF) {
      out.put_byte(0b11000000 | (c >> 6));
      out.put_byte(0b10000000 | (c & 0b00111111));
    } else {
      out.put_byte(0b11100000 | (c >> 12));
      out.put_byte(0b10000000 | ((c >> 6) & 0b00111111));
      out.put_byte(0b10000000 | (c & 0b00111111));
    }
  }
}

}  // namespace qirva
