#include "codings/utf8.h"

#include <cstdint>

#include "codings/code_unit.h"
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
// while these loops run, so they work on cursors, and through stretches of the
// units that fit both blocks at once: at most three bytes in and two out for
// a unit the decoder reads, two in and three out for one the encoder writes.

namespace qirva {

namespace {

// The code points of the two- and three-byte forms: only the lead's low
// bits and the low six bits of each byte after it count.
inline int two_byte_form(int b0, int b1) {
  return ((b0 & 0b00011111) << 6) | (b1 & 0b00111111);
}

inline int three_byte_form(int b0, int b1, int b2) {
  return ((b0 & 0b00001111) << 12) | ((b1 & 0b00111111) << 6) |
         (b2 & 0b00111111);
}

}  // namespace

void decode_utf8() {
  ReadCursor in(BlockReader);
  WriteCursor out(BlockWriter);
  for (;;) {
    {
      Stretch stretch(in, 3, out, 2);
      for (auto n = stretch.units(); n > 0; --n) {
        int b0 = stretch.get_byte();
        int c;
        if (b0 <= 0x7F) {
          c = b0;
        } else if (b0 <= 0xDF) {
          int b1 = stretch.get_byte();
          c = two_byte_form(b0, b1);
        } else if (b0 <= 0xEF) {
          int b1 = stretch.get_byte();
          int b2 = stretch.get_byte();
          c = three_byte_form(b0, b1, b2);
        } else {
          // Within a stretch a byte follows, so the skip gives nothing back.
          ++utf8_skips;
          continue;
        }
        put_unit(stretch, c);
      }
    }
    int b0 = in.get_byte();
    int c;
    if (b0 <= 0x7F) {
      // 00-7F => T1
      c = b0;
    } else {
      int b1 = in.get_byte();
      if (b0 <= 0xDF) {
        // 80-DF => T2 Tx (80-BF taken as a lead as well)
        c = two_byte_form(b0, b1);
      } else if (b0 <= 0xEF) {
        // E0-EF => T3 Tx Tx
        int b2 = in.get_byte();
        c = three_byte_form(b0, b1, b2);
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
    put_unit(out, c);
  }
}

namespace {

// The two bytes of each code point 0080-07FF (Cyrillic among them), worked
// out at compile time: reading a pair and writing it lets the compiler move
// both bytes at once, where computing them takes a shift, two masks and two
// stores.
struct TwoByteForms {
  std::uint8_t bytes[0x800][2];
};

constexpr TwoByteForms make_two_byte_forms() {
  TwoByteForms forms{};
  for (int c = 0x80; c < 0x800; ++c) {
    forms.bytes[c][0] = static_cast<std::uint8_t>(0b11000000 | (c >> 6));
    forms.bytes[c][1] =
        static_cast<std::uint8_t>(0b10000000 | (c & 0b00111111));
  }
  return forms;
}

constexpr TwoByteForms two_byte_forms = make_two_byte_forms();

// Writes code point c in one, two or three bytes through put_byte of a
// cursor or of a stretch.
template <typename Output>
void put_utf8(Output& out, int c) {
  if (c <= 0x7F) {
    out.put_byte(c);
  } else if (c <= 0x7FF) {
    int b0 = two_byte_forms.bytes[c][0];
    int b1 = two_byte_forms.bytes[c][1];
    out.put_byte(b0);
    out.put_byte(b1);
  } else {
    out.put_byte(0b11100000 | (c >> 12));
    out.put_byte(0b10000000 | ((c >> 6) & 0b00111111));
    out.put_byte(0b10000000 | (c & 0b00111111));
  }
}

}  // namespace

void encode_utf8() {
  ReadCursor in(BlockReader);
  WriteCursor out(BlockWriter);
  for (;;) {
    {
      Stretch stretch(in, 2, out, 3);
      for (auto n = stretch.units(); n > 0; --n) {
        int lo = stretch.get_byte();
        int hi = stretch.get_byte();
        put_utf8(stretch, lo | (hi << 8));
      }
    }
    int lo = in.get_byte();
    int hi = in.get_byte();
    if (in.at_end())
      return;
    put_utf8(out, lo | (hi << 8));
  }
}

}  // namespace qirva
