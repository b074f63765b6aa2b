#include "codings/unicode_escape.h"

#include "state/state.h"
#include "streams/block_file.h"
#include "streams/lookahead.h"

// The escape of mode u is exactly eight bytes:
//
//   5B 55 2B h h h h 5D      "[U+" four hex digits "]"
//
// where a digit is 0-9 or A-F; lower-case letters, three or five digits, or
// anything else in place of the "]" leave the bytes as ordinary text. Every
// value is accepted, U+0000 and surrogates included. Recognition is all or
// nothing: a failed attempt gives back all it read (at most seven bytes, and
// only the last of them can be a "["), so the decoder reads those bytes again
// as text and may start a new attempt at that "[".

namespace qirva {

namespace {

// The value of a hex digit, or -1 for any other byte.
int hex_digit(int b) {
  if (b >= '0' && b <= '9')
    return b - '0';
  if (b >= 'A' && b <= 'F')
    return b - 'A' + 10;
  return -1;
}

}  // namespace

void read_unicode_escape(int& byte, int& code_point) {
  if (substitution_mode != mode_u || byte != '[')
    return;
  LookaheadBuffer ahead;
  int b;
  read_append(ahead, b);
  if (b == 'U' && !BlockReader.at_end) {
    read_append(ahead, b);
    if (b == '+' && !BlockReader.at_end) {
      int value = 0;
      int digits = 0;
      for (; digits < 4; ++digits) {
        read_append(ahead, b);
        int d = hex_digit(b);
        if (d < 0 || BlockReader.at_end)
          break;
        value = value * 16 + d;
      }
      if (digits == 4) {
        // A read at the end gives 0, which is no "]".
        read_append(ahead, b);
        if (b == ']') {
          code_point = value;
          byte = 0;
          return;
        }
      }
    }
  }
  unread_string(ahead);
}

}  // namespace qirva
