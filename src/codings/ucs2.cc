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

namespace qirva {

void copy_ucs2le() {
  for (;;) {
    int a = BlockReader.get_byte();
    int b = BlockReader.get_byte();
    // Tested after both reads: a pair goes out only when both bytes came in.
    if (BlockReader.at_end)
      return;
    BlockWriter.put_byte(a);
    BlockWriter.put_byte(b);
  }
}

void swap_utf16be() {
  for (;;) {
    int a = BlockReader.get_byte();
    int b = BlockReader.get_byte();
    if (BlockReader.at_end)
      return;
    BlockWriter.put_byte(b);
    BlockWriter.put_byte(a);
  }
}

}  // namespace qirva
