#include "codings/utf8.h"

#include <cstdint>

#include "codings/code_unit.h"
#include "registry/state.h"
#include "streams/cursors.h"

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
// while these loops run, so each unit runs through stretches of the units
// that fit both blocks at once, and through the cursors between them.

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
  // At most three bytes in and one code unit out per unit.
  run_units(3, 2, [](auto& in, auto& out) {
    int b0 = in.get_byte();
    int c;
    if (b0 <= 0x7F) {
      // 00-7F => T1
      c = b0;
    } else if (b0 <= 0xDF) {
      // 80-DF => T2 Tx (80-BF taken as a lead as well)
      int b1 = in.get_byte();
      c = two_byte_form(b0, b1);
    } else if (b0 <= 0xEF) {
      // E0-EF => T3 Tx Tx
      int b1 = in.get_byte();
      int b2 = in.get_byte();
      c = three_byte_form(b0, b1, b2);
    } else {
      // F0-FF => skipped; the byte after it starts the next sequence. At
      // the end the end stays reported.
      ++utf8_skips;
      return in.byte_follows();
    }
    // One test after all reads of a sequence: a sequence cut short by the
    // end is dropped whole.
    if (in.at_end())
      return false;
    put_unit(out, c);
    return true;
  });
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
  // One code unit in and at most three bytes out per unit.
  run_units(2, 3, [](auto& in, auto& out) {
    int lo = in.get_byte();
    int hi = in.get_byte();
    if (in.at_end())
      return false;
    put_utf8(out, lo | (hi << 8));
    return true;
  });
}

}  // namespace qirva
