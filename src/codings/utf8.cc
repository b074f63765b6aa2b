#include "codings/utf8.h"

#include <bit>
#include <cstddef>
#include <cstdint>

// The fast forms of eight units at once need SSSE3 (and the decoder's
// POPCNT), which the decoder and the encoder ask the processor for when they
// start.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QIRVA_UTF8_SSSE3 1
#include <nmmintrin.h>
#include <tmmintrin.h>
#else
#define QIRVA_UTF8_SSSE3 0
#endif

#include "codings/code_unit.h"
#include "state/state.h"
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
// that fit both blocks at once, and through the cursors between them; in
// the stretches, fast forms take the one- and two-byte forms several at a
// time.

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

// The decoder's unit: one sequence, through a cursor or a stretch.
constexpr auto decode_sequence = [](auto& in, auto& out) {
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
};

#if QIRVA_UTF8_SSSE3
// For each pattern of the bytes that begin a sequence in eight bytes of
// one- and two-byte forms (bit i for byte i), where each code unit's bytes
// stand: lane j of the shuffle takes the first byte of sequence j into its
// low byte and its second byte, if it has one, into its high byte (0x80
// gives 0).
struct PairShuffles {
  std::uint8_t lanes[256][16];
};

constexpr PairShuffles make_pair_shuffles() {
  PairShuffles table{};
  for (int starts = 0; starts < 256; ++starts) {
    int j = 0;
    for (int i = 0; i < 8; ++i) {
      if ((starts >> i & 1) == 0)
        continue;
      const bool pair = i < 7 && (starts >> (i + 1) & 1) == 0;
      table.lanes[starts][2 * j] = static_cast<std::uint8_t>(i);
      table.lanes[starts][2 * j + 1] =
          pair ? static_cast<std::uint8_t>(i + 1) : 0x80;
      ++j;
    }
    for (; j < 8; ++j)
      table.lanes[starts][2 * j] = table.lanes[starts][2 * j + 1] = 0x80;
  }
  return table;
}

constexpr PairShuffles pair_shuffles = make_pair_shuffles();

// The fast form of the decoder, on a host with SSSE3 and POPCNT: eight bytes
// that hold only ASCII and two-byte forms of lead C0-DF and one byte 80-BF,
// decoded at once. The bytes that begin a sequence pick a shuffle that puts
// each sequence in a 16-bit lane, and each lane becomes its code unit; a lead
// in the last byte is left for the next time. The next position depends only on
// that last byte, so that text which mixes ASCII and Cyrillic leaves no branch
// on the form for the processor to guess, nor a long chain of loads. Anything
// else (a three-byte form, a skip, a stray continuation or lead) is left to the
// unit, which decodes it as the plain form does.
__attribute__((target("ssse3,popcnt"))) std::ptrdiff_t decode_pairs(
    Stretch& stretch) {
  const __m128i bytes = stretch.peek<__m128i>();
  const __m128i top_two = _mm_and_si128(bytes, _mm_set1_epi8(-0x40));
  const __m128i continuation =
      _mm_cmpeq_epi8(top_two, _mm_set1_epi8(-0x80));  // 80-BF
  const __m128i lead =
      _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(-0x20)),
                     _mm_set1_epi8(-0x40));  // C0-DF
  const __m128i beyond =
      _mm_cmpeq_epi8(top_two, _mm_set1_epi8(-0x40));  // C0-FF
  // A byte is in place when it is a continuation exactly after a lead, and
  // no byte is E0-FF.
  const __m128i misplaced =
      _mm_or_si128(_mm_xor_si128(continuation, _mm_slli_si128(lead, 1)),
                   _mm_andnot_si128(lead, beyond));
  if ((_mm_movemask_epi8(misplaced) & 0xFF) != 0) [[unlikely]]
    return 0;
  const int starts = ~_mm_movemask_epi8(continuation) & 0xFF;
  const __m128i shuffle = _mm_loadu_si128(
      reinterpret_cast<const __m128i*>(pair_shuffles.lanes[starts]));
  const __m128i lanes = _mm_shuffle_epi8(bytes, shuffle);
  // A two-byte lane has its continuation, 80-BF, in the high byte.
  const __m128i two = _mm_srai_epi16(lanes, 15);
  const __m128i pairs = _mm_or_si128(
      _mm_slli_epi16(_mm_and_si128(lanes, _mm_set1_epi16(0b00011111)), 6),
      _mm_and_si128(_mm_srli_epi16(lanes, 8), _mm_set1_epi16(0b00111111)));
  const __m128i units =
      _mm_or_si128(_mm_and_si128(two, pairs), _mm_andnot_si128(two, lanes));
  // A lead in the last byte begins a sequence of the next eight.
  const int last = stretch.peek<std::uint8_t>(7);
  const int lead_last = last >= 0xC0;
  const int decoded = _mm_popcnt_u32(static_cast<unsigned>(starts)) - lead_last;
  stretch.put_word(units, 2 * decoded);
  stretch.skip(8 - lead_last);
  return decoded;
}

__attribute__((target("ssse3,popcnt"))) void decode_utf8_ssse3() {
  run_units(3, 2, decode_pairs, decode_sequence);
}
#endif

}  // namespace

void decode_utf8() {
#if QIRVA_UTF8_SSSE3
  if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt")) {
    decode_utf8_ssse3();
    return;
  }
#endif
  // At most three bytes in and one code unit out per unit.
  run_units(3, 2, decode_sequence);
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

// The encoder's unit: one code unit, through a cursor or a stretch.
constexpr auto encode_unit = [](auto& in, auto& out) {
  int lo = in.get_byte();
  int hi = in.get_byte();
  if (in.at_end())
    return false;
  put_utf8(out, lo | (hi << 8));
  return true;
};

#if QIRVA_UTF8_SSSE3
// For each pattern of the two-byte forms among eight code units (bit j for
// unit j), which bytes of the eight units' 16-bit lanes make the UTF-8:
// the low byte of each lane, then its high byte for a two-byte form (0x80
// gives 0 past the end). length is the number of bytes.
struct FormShuffles {
  std::uint8_t bytes[256][16];
  std::uint8_t length[256];
};

constexpr FormShuffles make_form_shuffles() {
  FormShuffles table{};
  for (int pairs = 0; pairs < 256; ++pairs) {
    int k = 0;
    for (int j = 0; j < 8; ++j) {
      table.bytes[pairs][k++] = static_cast<std::uint8_t>(2 * j);
      if ((pairs >> j & 1) != 0)
        table.bytes[pairs][k++] = static_cast<std::uint8_t>(2 * j + 1);
    }
    table.length[pairs] = static_cast<std::uint8_t>(k);
    for (; k < 16; ++k)
      table.bytes[pairs][k] = 0x80;
  }
  return table;
}

constexpr FormShuffles form_shuffles = make_form_shuffles();

// The fast form of the encoder on a processor with SSSE3: eight code units
// of 0000-07FF read as one word and written as their one- and two-byte
// forms with one store, the forms made in 16-bit lanes and packed by a
// shuffle that the two-byte forms among them pick. Eight units with one of
// 0800-FFFF go to the fast form of four units.
__attribute__((target("ssse3"))) std::ptrdiff_t put_utf8_lanes(
    Stretch& stretch) {
  const __m128i units = stretch.peek<__m128i>();
  const __m128i beyond_two = _mm_cmpgt_epi16(_mm_srli_epi16(units, 11),
                                             _mm_setzero_si128());  // 0800-FFFF
  if (_mm_movemask_epi8(beyond_two) != 0) [[unlikely]]
    return put_utf8_words(stretch);
  const __m128i two = _mm_cmpgt_epi16(units, _mm_set1_epi16(0x7F));
  // 110xxxxx in the low byte, 10xxxxxx in the high byte.
  const __m128i pair = _mm_or_si128(
      _mm_or_si128(
          _mm_srli_epi16(units, 6),
          _mm_slli_epi16(_mm_and_si128(units, _mm_set1_epi16(0x3F)), 8)),
      _mm_set1_epi16(static_cast<short>(0x80C0)));
  const __m128i forms =
      _mm_or_si128(_mm_and_si128(two, pair), _mm_andnot_si128(two, units));
  const int pairs =
      _mm_movemask_epi8(_mm_packs_epi16(two, _mm_setzero_si128())) & 0xFF;
  const __m128i shuffle = _mm_loadu_si128(
      reinterpret_cast<const __m128i*>(form_shuffles.bytes[pairs]));
  stretch.skip(16);
  stretch.put_word(_mm_shuffle_epi8(forms, shuffle),
                   form_shuffles.length[pairs]);
  return 8;
}

__attribute__((target("ssse3"))) void encode_utf8_ssse3() {
  run_units(2, 4, put_utf8_lanes, encode_unit);
}
#endif

}  // namespace

void encode_utf8() {
#if QIRVA_UTF8_SSSE3
  if (__builtin_cpu_supports("ssse3")) {
    encode_utf8_ssse3();
    return;
  }
#endif
  // One code unit in and at most three bytes out per unit; the fast form
  // stores four bytes for each.
  run_units(2, 4, put_utf8_words, encode_unit);
}

}  // namespace qirva
