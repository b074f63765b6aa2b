#include "codings/utf8.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codings/code_unit.h"
#include "codings/vectors.h"
#include "state/state.h"
#include "streams/cursors.h"

#if QIRVA_X86_VECTORS
#include <immintrin.h>
#endif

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
// the stretches, kernels take the one- and two-byte forms a vector word at
// a time, and the three-byte forms one by one (without vectors, a fast form
// of the encoder takes four code units at a time).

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

#if QIRVA_X86_VECTORS
// For each pattern of the lanes kept among eight 16-bit lanes (bit i for
// lane i), the shuffle that gathers them, first to last, at the start of a
// word (0x80 gives 0 after them).
struct LaneGathers {
  std::uint8_t bytes[256][16];
};

constexpr LaneGathers make_lane_gathers() {
  LaneGathers table{};
  for (int kept = 0; kept < 256; ++kept) {
    int k = 0;
    for (int i = 0; i < 8; ++i) {
      if ((kept >> i & 1) == 0)
        continue;
      table.bytes[kept][k++] = static_cast<std::uint8_t>(2 * i);
      table.bytes[kept][k++] = static_cast<std::uint8_t>(2 * i + 1);
    }
    for (; k < 16; ++k)
      table.bytes[kept][k] = 0x80;
  }
  return table;
}

constexpr LaneGathers lane_gathers = make_lane_gathers();

#define QIRVA_SSSE3 __attribute__((target("ssse3,popcnt")))
#define QIRVA_AVX2 __attribute__((target("avx2,popcnt,bmi")))

// The code unit of a sequence that begins at byte i of a word, in 16-bit
// lane i: byte i in its low byte and byte i + 1 in its high byte, which a
// lead C0-DF makes a two-byte form and ASCII leaves alone. Lanes of bytes
// that begin no sequence are left out afterwards.
QIRVA_SSSE3 inline __m128i sequence_lanes(__m128i pairs) {
  const __m128i lead = _mm_cmpeq_epi16(
      _mm_and_si128(pairs, _mm_set1_epi16(0x00C0)), _mm_set1_epi16(0x00C0));
  const __m128i two = _mm_or_si128(
      _mm_slli_epi16(_mm_and_si128(pairs, _mm_set1_epi16(0b00011111)), 6),
      _mm_and_si128(_mm_srli_epi16(pairs, 8), _mm_set1_epi16(0b00111111)));
  const __m128i one = _mm_and_si128(pairs, _mm_set1_epi16(0x00FF));
  return _mm_or_si128(_mm_and_si128(lead, two), _mm_andnot_si128(lead, one));
}

// One word of sixteen bytes at in that begins with a sequence: its sequences
// up to the first byte that is neither ASCII nor in a two-byte form of lead
// C0-DF and one byte 80-BF, decoded to out. A form cut by the end of the
// word is left for the next. Sets *read to the bytes taken and returns the
// code units written, 0 when the first sequence is none of these.
QIRVA_SSSE3 inline int decode_word16(const unsigned char* in,
                                     unsigned char* out, int* read) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
  if (high == 0) {
    // 00-7F alone.
    const __m128i zero = _mm_setzero_si128();
    auto* to = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(to, _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(bytes, zero));
    *read = 16;
    return 16;
  }
  const __m128i top_two = _mm_and_si128(bytes, _mm_set1_epi8(-0x40));
  const __m128i continuation =
      _mm_cmpeq_epi8(top_two, _mm_set1_epi8(-0x80));  // 80-BF
  const __m128i lead =
      _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(-0x20)),
                     _mm_set1_epi8(-0x40));  // C0-DF
  const __m128i beyond =
      _mm_cmpeq_epi8(top_two, _mm_set1_epi8(-0x40));  // C0-FF
  // A byte is in place when it is a continuation exactly after a lead, and
  // not E0-FF.
  const __m128i misplaced =
      _mm_or_si128(_mm_xor_si128(continuation, _mm_slli_si128(lead, 1)),
                   _mm_andnot_si128(lead, beyond));
  const auto out_of_place = static_cast<unsigned>(_mm_movemask_epi8(misplaced));
  // A lead whose second byte is out of place, or past the word, waits. In a
  // word all in place, the next word's place hangs on its last byte alone,
  // read apart, so that the loop's chain from word to word stays short.
  int taken = 16 - (in[15] >= 0xC0);
  if (out_of_place != 0) [[unlikely]] {
    taken = __builtin_ctz(out_of_place);
    const auto leads = static_cast<unsigned>(_mm_movemask_epi8(lead));
    if (taken > 0 && (leads >> (taken - 1) & 1) != 0)
      --taken;
    if (taken == 0)
      return 0;
  }
  const unsigned starts =
      ~static_cast<unsigned>(_mm_movemask_epi8(continuation)) &
      ((1u << taken) - 1);
  const __m128i next = _mm_srli_si128(bytes, 1);
  const __m128i first = sequence_lanes(_mm_unpacklo_epi8(bytes, next));
  const __m128i second = sequence_lanes(_mm_unpackhi_epi8(bytes, next));
  const unsigned first_starts = starts & 0xFF;
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(out),
      _mm_shuffle_epi8(first, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                  lane_gathers.bytes[first_starts]))));
  const int first_count = __builtin_popcount(first_starts);
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(out + 2 * first_count),
      _mm_shuffle_epi8(second, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                   lane_gathers.bytes[starts >> 8]))));
  *read = taken;
  return first_count + __builtin_popcount(starts >> 8);
}

// A three-byte form at in (the dashes and the numero sign of Russian text
// are), decoded to out as the unit decodes it; false for any other lead.
inline bool decode_three_byte_form(const unsigned char* in,
                                   unsigned char* out) {
  if ((in[0] & 0b11110000) != 0b11100000)
    return false;
  const int c = three_byte_form(in[0], in[1], in[2]);
  out[0] = static_cast<unsigned char>(c & 0xFF);
  out[1] = static_cast<unsigned char>(c >> 8);
  return true;
}

// The decoder's kernel: words of sixteen bytes of ASCII and two-byte forms,
// and three-byte forms one by one, until the first sequence of another kind
// (a skip, a stray continuation or lead), which goes to the unit. A word
// may give sixteen code units, so the kernel leaves the last sixteen units
// of a stretch to the unit as well.
QIRVA_SSSE3 std::ptrdiff_t decode_words_ssse3(Stretch& stretch,
                                              std::ptrdiff_t n) {
  const unsigned char* in = stretch.read_head();
  unsigned char* out = stretch.write_head();
  std::ptrdiff_t done = 0;
  std::ptrdiff_t read = 0;
  while (n - done >= 16) {
    int bytes;
    const int units = decode_word16(in + read, out + 2 * done, &bytes);
    if (units > 0) {
      done += units;
      read += bytes;
      continue;
    }
    if (!decode_three_byte_form(in + read, out + 2 * done))
      break;
    // A run of them (text in the scripts beyond U+0800) goes on one by one
    // rather than through words that would take none of it.
    do {
      done += 1;
      read += 3;
    } while (n - done >= 16 &&
             decode_three_byte_form(in + read, out + 2 * done));
  }
  stretch.skip(read);
  stretch.wrote(2 * done);
  return done;
}

QIRVA_AVX2 inline __m256i sequence_lanes256(__m256i pairs) {
  const __m256i lead =
      _mm256_cmpeq_epi16(_mm256_and_si256(pairs, _mm256_set1_epi16(0x00C0)),
                         _mm256_set1_epi16(0x00C0));
  const __m256i two = _mm256_or_si256(
      _mm256_slli_epi16(_mm256_and_si256(pairs, _mm256_set1_epi16(0b00011111)),
                        6),
      _mm256_and_si256(_mm256_srli_epi16(pairs, 8),
                       _mm256_set1_epi16(0b00111111)));
  const __m256i one = _mm256_and_si256(pairs, _mm256_set1_epi16(0x00FF));
  return _mm256_or_si256(_mm256_and_si256(lead, two),
                         _mm256_andnot_si256(lead, one));
}

// The shuffles that gather the lanes kept, a in the low half, b in the high.
QIRVA_AVX2 inline __m256i lane_gathers256(unsigned a, unsigned b) {
  return _mm256_setr_m128i(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane_gathers.bytes[a])),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane_gathers.bytes[b])));
}

// A word of 32 bytes at in, as decode_word16 decodes sixteen: its sequences
// of ASCII and two-byte forms up to the first of another kind or the end of
// the word. Returns the code units written and sets *read, or returns 0.
QIRVA_AVX2 inline int decode_word32(const unsigned char* in, unsigned char* out,
                                    int* read) {
  const __m256i bytes =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const auto high = static_cast<unsigned>(_mm256_movemask_epi8(bytes));
  if (high == 0) {
    auto* to = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(to,
                        _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
    _mm256_storeu_si256(
        to + 1, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
    *read = 32;
    return 32;
  }
  const __m256i top_two = _mm256_and_si256(bytes, _mm256_set1_epi8(-0x40));
  const __m256i continuation =
      _mm256_cmpeq_epi8(top_two, _mm256_set1_epi8(-0x80));  // 80-BF
  const __m256i lead =
      _mm256_cmpeq_epi8(_mm256_and_si256(bytes, _mm256_set1_epi8(-0x20)),
                        _mm256_set1_epi8(-0x40));  // C0-DF
  const __m256i beyond =
      _mm256_cmpeq_epi8(top_two, _mm256_set1_epi8(-0x40));  // C0-FF
  // The leads one byte on, across the halves: [0, lead 0..14 | lead 15..30].
  const __m256i lead_before =
      _mm256_alignr_epi8(lead, _mm256_permute2x128_si256(lead, lead, 0x08), 15);
  const __m256i misplaced =
      _mm256_or_si256(_mm256_xor_si256(continuation, lead_before),
                      _mm256_andnot_si256(lead, beyond));
  // As in decode_word16: the sequences before the first byte out of place,
  // and none cut by it or by the end of the word.
  const auto out_of_place =
      static_cast<unsigned>(_mm256_movemask_epi8(misplaced));
  int taken = 32 - (in[31] >= 0xC0);
  if (out_of_place != 0) [[unlikely]] {
    taken = __builtin_ctz(out_of_place);
    const auto leads = static_cast<unsigned>(_mm256_movemask_epi8(lead));
    if (taken > 0 && (leads >> (taken - 1) & 1) != 0)
      --taken;
    if (taken == 0)
      return 0;
  }
  const unsigned starts =
      ~static_cast<unsigned>(_mm256_movemask_epi8(continuation)) &
      (taken == 32 ? 0xFFFFFFFFu : (1u << taken) - 1);
  // Byte i + 1 beside byte i, across the halves.
  const __m256i next = _mm256_alignr_epi8(
      _mm256_permute2x128_si256(bytes, bytes, 0x81), bytes, 1);
  // Lanes of bytes 0-7 and 16-23, and of 8-15 and 24-31.
  const __m256i low = sequence_lanes256(_mm256_unpacklo_epi8(bytes, next));
  const __m256i high_lanes =
      sequence_lanes256(_mm256_unpackhi_epi8(bytes, next));
  const unsigned s0 = starts & 0xFF;
  const unsigned s1 = starts >> 8 & 0xFF;
  const unsigned s2 = starts >> 16 & 0xFF;
  const unsigned s3 = starts >> 24;
  const __m256i first = _mm256_shuffle_epi8(low, lane_gathers256(s0, s2));
  const __m256i second =
      _mm256_shuffle_epi8(high_lanes, lane_gathers256(s1, s3));
  const int c0 = __builtin_popcount(s0);
  const int c1 = __builtin_popcount(s1);
  const int c2 = __builtin_popcount(s2);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm256_castsi256_si128(first));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * c0),
                   _mm256_castsi256_si128(second));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * (c0 + c1)),
                   _mm256_extracti128_si256(first, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * (c0 + c1 + c2)),
                   _mm256_extracti128_si256(second, 1));
  *read = taken;
  return c0 + c1 + c2 + __builtin_popcount(s3);
}

// The same with words of 32 bytes where the text has them.
QIRVA_AVX2 std::ptrdiff_t decode_words_avx2(Stretch& stretch,
                                            std::ptrdiff_t n) {
  const unsigned char* in = stretch.read_head();
  unsigned char* out = stretch.write_head();
  std::ptrdiff_t done = 0;
  std::ptrdiff_t read = 0;
  // Cleared by a three-byte form: text that has them is apt to have another
  // within 32 bytes, so the next word is of sixteen.
  bool wide = true;
  while (n - done >= 16) {
    int bytes;
    if (wide && n - done >= 32) {
      const int units = decode_word32(in + read, out + 2 * done, &bytes);
      if (units > 0) {
        done += units;
        read += bytes;
        continue;
      }
    }
    const int units = decode_word16(in + read, out + 2 * done, &bytes);
    if (units > 0) {
      done += units;
      read += bytes;
      wide = true;
      continue;
    }
    if (!decode_three_byte_form(in + read, out + 2 * done))
      break;
    // A run of them (text in the scripts beyond U+0800) goes on one by one
    // rather than through words that would take none of it.
    do {
      done += 1;
      read += 3;
    } while (n - done >= 16 &&
             decode_three_byte_form(in + read, out + 2 * done));
    wide = false;
  }
  stretch.skip(read);
  stretch.wrote(2 * done);
  return done;
}

#define QIRVA_AVX512     \
  __attribute__((target( \
      "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2")))

// 32 bytes at in, each widened to a 16-bit lane.
QIRVA_AVX512 inline __m512i widened(const unsigned char* in) {
  return _mm512_cvtepu8_epi16(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
}

// The code units of 32 bytes in 16-bit lanes, as sequence_lanes makes them,
// from the bytes and the bytes after them, widened; leads has the lanes of
// the leads set.
QIRVA_AVX512 inline __m512i sequence_lanes512(__m512i bytes, __m512i next,
                                              __mmask32 leads) {
  const __m512i two = _mm512_or_si512(
      _mm512_slli_epi16(_mm512_and_si512(bytes, _mm512_set1_epi16(0b00011111)),
                        6),
      _mm512_and_si512(next, _mm512_set1_epi16(0b00111111)));
  return _mm512_mask_mov_epi16(bytes, leads, two);
}

// A word of 64 bytes at in, as decode_word16 decodes sixteen, with the
// bytes' classes in masks and the lanes of the bytes that begin a sequence
// gathered by a compress of each 32. Returns the code units written and
// sets *read, or returns 0.
QIRVA_AVX512 inline int decode_word64(const unsigned char* in,
                                      unsigned char* out, int* read) {
  const __m512i bytes = _mm512_loadu_si512(in);
  const __m512i top_two = _mm512_and_si512(bytes, _mm512_set1_epi8(-0x40));
  const std::uint64_t continuation =
      _mm512_cmpeq_epi8_mask(top_two, _mm512_set1_epi8(-0x80));  // 80-BF
  const __mmask64 beyond =
      _mm512_cmpeq_epi8_mask(top_two, _mm512_set1_epi8(-0x40));  // C0-FF
  const std::uint64_t leads = _mm512_mask_cmpeq_epi8_mask(
      beyond, _mm512_and_si512(bytes, _mm512_set1_epi8(-0x20)),
      _mm512_set1_epi8(-0x40));  // C0-DF
  // As in decode_word16: the sequences before the first byte out of place,
  // and none cut by it or by the end of the word.
  const std::uint64_t out_of_place =
      (continuation ^ (leads << 1)) | (beyond & ~leads);
  int taken = 64 - (in[63] >= 0xC0);
  if (out_of_place != 0) [[unlikely]] {
    taken = __builtin_ctzll(out_of_place);
    if (taken > 0 && (leads >> (taken - 1) & 1) != 0)
      --taken;
    if (taken == 0)
      return 0;
  }
  const std::uint64_t starts = _bzhi_u64(~continuation, taken);
  // The halves, and the bytes after them, are read again, widened, rather
  // than taken out of the word.
  const __m512i first = sequence_lanes512(widened(in), widened(in + 1),
                                          static_cast<__mmask32>(leads));
  const __m512i second = sequence_lanes512(widened(in + 32), widened(in + 33),
                                           static_cast<__mmask32>(leads >> 32));
  const auto first_starts = static_cast<__mmask32>(starts);
  const auto second_starts = static_cast<__mmask32>(starts >> 32);
  const int first_count = __builtin_popcount(first_starts);
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(first_starts, first));
  _mm512_storeu_si512(out + 2 * first_count,
                      _mm512_maskz_compress_epi16(second_starts, second));
  *read = taken;
  return first_count + __builtin_popcount(second_starts);
}

// The same with words of 64 bytes, and the three-byte forms tried first,
// since a word stops before each. The words of the narrower kernels take
// the last units of a stretch.
QIRVA_AVX512 std::ptrdiff_t decode_words_avx512(Stretch& stretch,
                                                std::ptrdiff_t n) {
  if (n < 64)
    return decode_words_avx2(stretch, n);
  const unsigned char* in = stretch.read_head();
  unsigned char* out = stretch.write_head();
  std::ptrdiff_t done = 0;
  std::ptrdiff_t read = 0;
  while (n - done >= 64) {
    int bytes;
    const int units = decode_word64(in + read, out + 2 * done, &bytes);
    if (units > 0) {
      done += units;
      read += bytes;
      continue;
    }
    if (!decode_three_byte_form(in + read, out + 2 * done))
      break;
    done += 1;
    read += 3;
  }
  stretch.skip(read);
  stretch.wrote(2 * done);
  return done;
}
#endif

}  // namespace

void decode_utf8() {
  // At most three bytes in and one code unit out per unit.
#if QIRVA_X86_VECTORS
  switch (vector_width()) {
    case VectorWidth::avx512:
      run_units(3, 2, decode_words_avx512, decode_sequence);
      return;
    case VectorWidth::avx2:
      run_units(3, 2, decode_words_avx2, decode_sequence);
      return;
    case VectorWidth::ssse3:
      run_units(3, 2, decode_words_ssse3, decode_sequence);
      return;
    case VectorWidth::sse2:
    case VectorWidth::none:
      break;
  }
#endif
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

#if QIRVA_X86_VECTORS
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

// The forms of eight code units at out, one by one: each one- or two-byte
// form with a four-byte store advanced by its length, as put_utf8_words
// writes them. Returns the bytes written.
inline int encode_one_by_one(const unsigned char* in, unsigned char* out) {
  int written = 0;
  for (int i = 0; i < 8; ++i) {
    const int c = in[2 * i] | (in[2 * i + 1] << 8);
    if (c <= 0x7FF) {
      const std::uint32_t form = short_forms.forms[c];
      std::memcpy(out + written, &form, sizeof form);
      written += static_cast<int>(form >> 24);
    } else {
      out[written] = static_cast<unsigned char>(0b11100000 | (c >> 12));
      out[written + 1] =
          static_cast<unsigned char>(0b10000000 | ((c >> 6) & 0b00111111));
      out[written + 2] =
          static_cast<unsigned char>(0b10000000 | (c & 0b00111111));
      written += 3;
    }
  }
  return written;
}

// The one- and two-byte forms of the code units of a word of 0000-07FF,
// in 16-bit lanes: the unit itself, or 110xxxxx in the low byte and
// 10xxxxxx in the high byte; two has the lanes of the two-byte forms set.
QIRVA_SSSE3 inline __m128i short_form_lanes(__m128i units, __m128i* two) {
  *two = _mm_cmpgt_epi16(units, _mm_set1_epi16(0x7F));
  const __m128i pair = _mm_or_si128(
      _mm_or_si128(
          _mm_srli_epi16(units, 6),
          _mm_slli_epi16(_mm_and_si128(units, _mm_set1_epi16(0x3F)), 8)),
      _mm_set1_epi16(static_cast<short>(0x80C0)));
  return _mm_or_si128(_mm_and_si128(*two, pair), _mm_andnot_si128(*two, units));
}

// Eight code units at in to their forms at out; returns the bytes written.
// Units of 0000-07FF are made in 16-bit lanes and packed by a shuffle that
// the two-byte forms among them pick; a word with one of 0800-FFFF goes unit
// by unit.
QIRVA_SSSE3 inline int encode_word8(const unsigned char* in,
                                    unsigned char* out) {
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i beyond_two = _mm_cmpgt_epi16(_mm_srli_epi16(units, 11),
                                             _mm_setzero_si128());  // 0800-FFFF
  if (_mm_movemask_epi8(beyond_two) != 0)
    return encode_one_by_one(in, out);
  __m128i two;
  const __m128i forms = short_form_lanes(units, &two);
  const int pairs =
      _mm_movemask_epi8(_mm_packs_epi16(two, _mm_setzero_si128())) & 0xFF;
  const __m128i shuffle = _mm_loadu_si128(
      reinterpret_cast<const __m128i*>(form_shuffles.bytes[pairs]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(forms, shuffle));
  return form_shuffles.length[pairs];
}

// Sixteen code units of ASCII at in, as their bytes at out; false, writing
// nothing, when one of them is not ASCII.
QIRVA_SSSE3 inline bool encode_ascii16(const unsigned char* in,
                                       unsigned char* out) {
  const __m128i u0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i u1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
  const __m128i above =
      _mm_and_si128(_mm_or_si128(u0, u1), _mm_set1_epi16(-0x80));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(above, _mm_setzero_si128())) != 0xFFFF)
    return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(u0, u1));
  return true;
}

// The encoder's kernel: every code unit has a form, so it does all the
// stretch's words of eight, sixteen of ASCII at once, and leaves the units
// after the last to the unit. Each unit has the room of four bytes (see
// put_utf8_words), so a word's stores stay within its units' room.
QIRVA_SSSE3 std::ptrdiff_t encode_words_ssse3(Stretch& stretch,
                                              std::ptrdiff_t n) {
  const unsigned char* in = stretch.read_head();
  unsigned char* out = stretch.write_head();
  std::ptrdiff_t done = 0;
  std::ptrdiff_t written = 0;
  while (n - done >= 8) {
    if (n - done >= 16 && encode_ascii16(in + 2 * done, out + written)) {
      done += 16;
      written += 16;
      continue;
    }
    written += encode_word8(in + 2 * done, out + written);
    done += 8;
  }
  stretch.skip(2 * done);
  stretch.wrote(written);
  return done;
}

// The same with words of sixteen code units of 0000-07FF, whose two halves
// are packed each by its own shuffle.
QIRVA_AVX2 std::ptrdiff_t encode_words_avx2(Stretch& stretch,
                                            std::ptrdiff_t n) {
  const unsigned char* in = stretch.read_head();
  unsigned char* out = stretch.write_head();
  std::ptrdiff_t done = 0;
  std::ptrdiff_t written = 0;
  while (n - done >= 8) {
    if (n - done < 16) {
      written += encode_word8(in + 2 * done, out + written);
      done += 8;
      continue;
    }
    const __m256i units =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * done));
    if (n - done >= 32) {
      const __m256i more = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(in + 2 * done + 32));
      const __m256i above = _mm256_and_si256(_mm256_or_si256(units, more),
                                             _mm256_set1_epi16(-0x80));
      if (_mm256_testz_si256(above, above)) {
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + written),
            _mm256_permute4x64_epi64(_mm256_packus_epi16(units, more), 0xD8));
        done += 32;
        written += 32;
        continue;
      }
    }
    const __m256i beyond_two = _mm256_srli_epi16(units, 11);
    if (!_mm256_testz_si256(beyond_two, beyond_two)) {
      written += encode_word8(in + 2 * done, out + written);
      done += 8;
      continue;
    }
    const __m256i two = _mm256_cmpgt_epi16(units, _mm256_set1_epi16(0x7F));
    const __m256i pair = _mm256_or_si256(
        _mm256_or_si256(
            _mm256_srli_epi16(units, 6),
            _mm256_slli_epi16(_mm256_and_si256(units, _mm256_set1_epi16(0x3F)),
                              8)),
        _mm256_set1_epi16(static_cast<short>(0x80C0)));
    const __m256i forms = _mm256_or_si256(_mm256_and_si256(two, pair),
                                          _mm256_andnot_si256(two, units));
    const auto pairs = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_packs_epi16(two, _mm256_setzero_si256())));
    const unsigned first = pairs & 0xFF;
    const unsigned second = pairs >> 16 & 0xFF;
    const __m256i shuffle = _mm256_setr_m128i(
        _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(form_shuffles.bytes[first])),
        _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(form_shuffles.bytes[second])));
    const __m256i packed = _mm256_shuffle_epi8(forms, shuffle);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written),
                     _mm256_castsi256_si128(packed));
    written += form_shuffles.length[first];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written),
                     _mm256_extracti128_si256(packed, 1));
    written += form_shuffles.length[second];
    done += 16;
  }
  stretch.skip(2 * done);
  stretch.wrote(written);
  return done;
}

// The same with words of 32 code units of 0000-07FF: their forms in 16-bit
// lanes, and the high byte of each lane left out by a compress of the bytes
// where the form has one byte. A word with a unit of 0800-FFFF goes eight
// units at a time, as the narrower kernels take it.
QIRVA_AVX512 std::ptrdiff_t encode_words_avx512(Stretch& stretch,
                                                std::ptrdiff_t n) {
  if (n < 32)
    return encode_words_avx2(stretch, n);
  const unsigned char* in = stretch.read_head();
  unsigned char* out = stretch.write_head();
  // The low bytes of the lanes, and the high ones.
  constexpr std::uint64_t low_bytes = 0x5555555555555555;
  constexpr std::uint64_t high_bytes = ~low_bytes;
  std::ptrdiff_t done = 0;
  std::ptrdiff_t written = 0;
  while (n - done >= 32) {
    const __m512i units = _mm512_loadu_si512(in + 2 * done);
    if (_mm512_cmpgt_epu16_mask(units, _mm512_set1_epi16(0x7FF)) != 0) {
      for (int k = 0; k < 4; ++k) {
        written += encode_word8(in + 2 * done, out + written);
        done += 8;
      }
      continue;
    }
    const __mmask32 two =
        _mm512_cmpgt_epu16_mask(units, _mm512_set1_epi16(0x7F));
    const __m512i pair = _mm512_or_si512(
        _mm512_or_si512(
            _mm512_srli_epi16(units, 6),
            _mm512_slli_epi16(_mm512_and_si512(units, _mm512_set1_epi16(0x3F)),
                              8)),
        _mm512_set1_epi16(static_cast<short>(0x80C0)));
    const __m512i forms = _mm512_mask_mov_epi16(units, two, pair);
    const std::uint64_t kept = low_bytes | _pdep_u64(two, high_bytes);
    _mm512_storeu_si512(out + written, _mm512_maskz_compress_epi8(kept, forms));
    written += 32 + __builtin_popcount(two);
    done += 32;
  }
  stretch.skip(2 * done);
  stretch.wrote(written);
  return done;
}

#undef QIRVA_SSSE3
#undef QIRVA_AVX2
#undef QIRVA_AVX512
#endif

}  // namespace

void encode_utf8() {
  // One code unit in and at most three bytes out per unit; the fast forms
  // store four bytes for each.
#if QIRVA_X86_VECTORS
  switch (vector_width()) {
    case VectorWidth::avx512:
      run_units(2, 4, encode_words_avx512, encode_unit);
      return;
    case VectorWidth::avx2:
      run_units(2, 4, encode_words_avx2, encode_unit);
      return;
    case VectorWidth::ssse3:
      run_units(2, 4, encode_words_ssse3, encode_unit);
      return;
    case VectorWidth::sse2:
    case VectorWidth::none:
      break;
  }
#endif
  run_units(2, 4, put_utf8_words, encode_unit);
}

}  // namespace qirva
