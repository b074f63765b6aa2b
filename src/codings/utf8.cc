#include "codings/utf8.h"

#include <bit>
#include <cstddef>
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

// The one- and two-byte forms of each code point 0000-07FF (ASCII and
// Cyrillic among them), worked out at compile time: the bytes of the form
// first to last from the low byte up, and the form's length in the top byte.
// Reading the bytes of a form lets the compiler write both bytes of a pair at
// once, where computing them takes a shift, two masks and two stores.
struct ShortForms {
  std::uint32_t forms[0x800];
};

constexpr ShortForms make_short_forms() {
  ShortForms table{};
  for (std::uint32_t c = 0; c < 0x80; ++c)
    table.forms[c] = c | 1u << 24;
  for (std::uint32_t c = 0x80; c < 0x800; ++c) {
    table.forms[c] =
        (0b11000000 | c >> 6) | (0b10000000 | (c & 0b00111111)) << 8 | 2u << 24;
  }
  return table;
}

constexpr ShortForms short_forms = make_short_forms();

template <typename Output>
void put_three_byte_form(Output& out, int c) {
  out.put_byte(0b11100000 | (c >> 12));
  out.put_byte(0b10000000 | ((c >> 6) & 0b00111111));
  out.put_byte(0b10000000 | (c & 0b00111111));
}

// Writes code point c in one, two or three bytes through put_byte of a
// cursor or of a stretch.
template <typename Output>
void put_utf8(Output& out, int c) {
  if (c <= 0x7F) {
    out.put_byte(c);
  } else if (c <= 0x7FF) {
    const std::uint32_t form = short_forms.forms[c];
    out.put_byte(static_cast<int>(form & 0xFF));
    out.put_byte(static_cast<int>(form >> 8 & 0xFF));
  } else {
    put_three_byte_form(out, c);
  }
}

// The fast form of the encoder, for a stretch on a little-endian host: four
// code units read whole, and each one- or two-byte form written with one
// four-byte store advanced by the form's length, which leaves no branch
// between the two for the processor to guess on text that mixes them. The
// store's last byte is the length, which the next form or nothing covers.
std::ptrdiff_t put_utf8_words(Stretch& stretch) {
  if constexpr (std::endian::native != std::endian::little) {
    return 0;
  } else {
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t c = stretch.peek<std::uint16_t>();
      stretch.skip(2);
      if (c <= 0x7FF) [[likely]] {
        const std::uint32_t form = short_forms.forms[c];
        stretch.put_word(form, form >> 24);
      } else {
        put_three_byte_form(stretch, static_cast<int>(c));
      }
    }
    return 4;
  }
}

}  // namespace

void encode_utf8() {
  // One code unit in and at most three bytes out per unit; the fast form
  // stores four bytes for each.
  run_units(2, 4, put_utf8_words, [](auto& in, auto& out) {
    int lo = in.get_byte();
    int hi = in.get_byte();
    if (in.at_end())
      return false;
    put_utf8(out, lo | (hi << 8));
    return true;
  });
}

}  // namespace qirva
