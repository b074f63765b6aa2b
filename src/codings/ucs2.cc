#include "codings/ucs2.h"

#include "streams/cursors.h"

// Two-byte Unicode, the form of the intermediate file itself.
//
//   coding 0 (UCS-2LE):   lo hi   lo hi   ...
//   coding G (UTF-16BE):  hi lo   hi lo   ...
//
// Every 16-bit unit is one code point: surrogate halves are not paired or
// checked, and a byte-order mark is neither written, looked for nor removed,
// so U+FEFF and U+FFFE pass like any other unit. Both routines are their own
// inverse, which is why each serves as decoder and encoder of its coding.
// Neither calls anything else that touches the streams, so each pair runs
// through stretches of the pairs that fit both blocks at once.

namespace qirva {

namespace {

// One pair in, the same pair out, its bytes exchanged when swapped is set.
template <bool swapped>
void copy_pairs() {
  run_units(2, 2, [](auto& in, auto& out) {
    int a = in.get_byte();
    int b = in.get_byte();
    // Tested after both reads: a pair goes out only when both bytes came in.
    if (in.at_end())
      return false;
    out.put_byte(swapped ? b : a);
    out.put_byte(swapped ? a : b);
    return true;
  });
}

}  // namespace

void copy_ucs2le() {
  copy_pairs<false>();
}

void swap_utf16be() {
  copy_pairs<true>();
}

}  // namespace qirva
