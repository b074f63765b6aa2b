#include "codings/ucs2.h"

#include "streams/block_file.h"

// Two-byte Unicode, the form of the intermediate file itself.
//
//   coding 0 (UCS-2LE):   lo hi   lo hi   ...
//   coding G (UTF-16BE):  hi lo   hi lo   ...
//
// Every 16-bit unit is one code point: surrogate halves are not paired or
// checked, and a byte-order mark is neither written, looked for nor removed,
// so U+FEFF and U+FFFE pass like any other unit. Both routines are their own
// inverse, which is why each serves as decoder and encoder of its coding.
// Both loops call nothing else that touches the streams, so they run on
// cursors, through the units that fit both blocks at once.

namespace qirva {

void copy_ucs2le() {
  ReadCursor in(BlockReader);
  WriteCursor out(BlockWriter);
  for (;;) {
    {
      Stretch stretch(in, 2, out, 2);
      for (auto n = stretch.units(); n > 0; --n) {
        int a = stretch.get_byte();
        int b = stretch.get_byte();
        stretch.put_byte(a);
        stretch.put_byte(b);
      }
    }
    int a = in.get_byte();
    int b = in.get_byte();
    // Tested after both reads: a pair goes out only when both bytes came in.
    if (in.at_end())
      return;
    out.put_byte(a);
    out.put_byte(b);
  }
}

void swap_utf16be() {
  ReadCursor in(BlockReader);
  WriteCursor out(BlockWriter);
  for (;;) {
    {
      Stretch stretch(in, 2, out, 2);
      for (auto n = stretch.units(); n > 0; --n) {
        int a = stretch.get_byte();
        int b = stretch.get_byte();
        stretch.put_byte(b);
        stretch.put_byte(a);
      }
    }
    int a = in.get_byte();
    int b = in.get_byte();
    if (in.at_end())
      return;
    out.put_byte(b);
    out.put_byte(a);
  }
}

}  // namespace qirva
