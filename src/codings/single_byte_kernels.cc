#include "codings/single_byte_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if QIRVA_X86_VECTORS
#include <immintrin.h>
#endif

// The kernels of the single-byte decoder and encoder, which run inside the
// stretches of their units (codings/single_byte.cc) a word of bytes or code
// units at a time.
//
// The decoder's kernel looks each byte up in the table of its coding with a
// byte shuffle per sixteen bytes of the table: a byte 0x80 + 16 g + i picks
// entry i of row g, and in every other row an index with its top bit set,
// which gives 0. It takes only the bytes the unit has met, so that their
// records (byte_of_char, unmapped_bytes) are already made, and stops at the
// first other one: the unit decodes that byte, records it and lets the
// kernel take it from then on.
//
// The encoder's kernel writes a word of code units of ASCII and of the
// Cyrillic letters, U+0400..U+045F, at once, the letters looked up as the
// decoder looks up its bytes; other code units go one by one through the
// encoder's whole table, up to the next that the words take, and the kernel
// stops at the first code unit the coding has no byte for, which goes to
// the unit and the missing-character policy.

namespace qirva {

namespace {

// The byte of code unit c through the encoder's whole table, or -1 where
// the coding has none.
inline int byte_of(const std::uint8_t* bytes, int c) {
  int b = bytes[c];
  return b == 0 && c != 0 ? -1 : b;
}

// From the code unit at first, which the kernel's words did not take, code
// units to their bytes one by one through the whole table, while they are
// not of those the words take (ASCII, and with block the Cyrillic block),
// and at most up to count. Returns where it stopped, and sets *missing when
// that is at a code unit the coding has no byte for. Text dense in other
// code units (box drawing, say) thus costs a word only where it has a run
// that the words take.
template <bool block>
inline std::ptrdiff_t encode_one_by_one(
    const unsigned char* in, unsigned char* out, std::ptrdiff_t first,
    std::ptrdiff_t count, const std::uint8_t* bytes, bool* missing) {
  std::ptrdiff_t i = first;
  *missing = false;
  for (;;) {
    const int c = in[2 * i] | (in[2 * i + 1] << 8);
    const int b = byte_of(bytes, c);
    if (b < 0) {
      *missing = true;
      return i;
    }
    out[i] = static_cast<unsigned char>(b);
    if (++i == count)
      return i;
    const int next = in[2 * i] | (in[2 * i + 1] << 8);
    if (next < 0x80 ||
        (block && static_cast<unsigned>(next - 0x0400) < 16 * cyrillic_rows))
      return i;
  }
}

#if QIRVA_X86_VECTORS

// 1 << (i & 7) at i: the bit of a byte's high nibble in a row of the sets of
// bytes taken.
alignas(16) constexpr std::uint8_t nibble_bits[16] = {
    1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};

#define QIRVA_SSSE3 __attribute__((target("ssse3,popcnt")))
#define QIRVA_AVX2 __attribute__((target("avx2,popcnt,bmi")))

QIRVA_SSSE3 inline __m128i row128(const std::uint8_t* row) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
}

QIRVA_AVX2 inline __m256i row256(const std::uint8_t* row) {
  return _mm256_broadcastsi128_si256(row128(row));
}

// Sixteen bytes through the rows of the Cyrillic block, the row by bits 4-6
// of each byte; bytes past the rows give 0.
QIRVA_SSSE3 inline __m128i look_up_bytes128(
    const __m128i (&rows)[cyrillic_rows], __m128i v) {
  __m128i found = _mm_setzero_si128();
  for (int g = 0; g < cyrillic_rows; ++g) {
    // 0x70 + i for the bytes of row g, as in look_up128 below.
    const __m128i index =
        _mm_adds_epu8(_mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(16 * g))),
                      _mm_set1_epi8(0x70));
    found = _mm_or_si128(found, _mm_shuffle_epi8(rows[g], index));
  }
  return found;
}

QIRVA_AVX2 inline __m256i look_up_bytes256(const __m256i (&rows)[cyrillic_rows],
                                           __m256i v) {
  __m256i found = _mm256_setzero_si256();
  for (int g = 0; g < cyrillic_rows; ++g) {
    const __m256i index = _mm256_adds_epu8(
        _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(16 * g))),
        _mm256_set1_epi8(0x70));
    found = _mm256_or_si256(found, _mm256_shuffle_epi8(rows[g], index));
  }
  return found;
}

// Bits of the bytes of v that the sets let the kernel take.
QIRVA_SSSE3 inline unsigned taken128(__m128i v, __m128i high_v, __m128i nibbles,
                                     __m128i ascii, __m128i high,
                                     __m128i bits) {
  const __m128i row =
      _mm_or_si128(_mm_shuffle_epi8(ascii, v), _mm_shuffle_epi8(high, high_v));
  const __m128i bit = _mm_shuffle_epi8(bits, nibbles);
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(row, bit), bit)));
}

QIRVA_AVX2 inline unsigned taken256(__m256i v, __m256i high_v, __m256i nibbles,
                                    __m256i ascii, __m256i high, __m256i bits) {
  const __m256i row = _mm256_or_si256(_mm256_shuffle_epi8(ascii, v),
                                      _mm256_shuffle_epi8(high, high_v));
  const __m256i bit = _mm256_shuffle_epi8(bits, nibbles);
  return static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(row, bit), bit)));
}

// The code units of the bytes of v from 0x80, in two halves: lo from the
// table's rows, hi from uniform_hi by row where a row has one high byte and
// from the rows of mixed_rows. high_v is v with its top bit flipped, nibbles
// its high nibbles. The index of a byte into row g is 0x70 + i for the
// bytes of the row, from 0x80 (a 0 from the shuffle) for all others, below
// the row by the wrap of the subtraction.
QIRVA_SSSE3 inline void look_up128(const __m128i (&lo_rows)[8],
                                   const __m128i (&hi_rows)[8],
                                   __m128i uniform_hi, unsigned mixed_rows,
                                   __m128i high_v, __m128i nibbles, __m128i* lo,
                                   __m128i* hi) {
  __m128i found_lo = _mm_setzero_si128();
  __m128i found_hi = _mm_shuffle_epi8(uniform_hi, nibbles);
  for (int g = 0; g < 8; ++g) {
    const __m128i index = _mm_adds_epu8(
        _mm_sub_epi8(high_v, _mm_set1_epi8(static_cast<char>(16 * g))),
        _mm_set1_epi8(0x70));
    found_lo = _mm_or_si128(found_lo, _mm_shuffle_epi8(lo_rows[g], index));
    if ((mixed_rows >> g & 1) != 0)
      found_hi = _mm_or_si128(found_hi, _mm_shuffle_epi8(hi_rows[g], index));
  }
  *lo = found_lo;
  *hi = found_hi;
}

QIRVA_AVX2 inline void look_up256(const __m256i (&lo_rows)[8],
                                  const __m256i (&hi_rows)[8],
                                  __m256i uniform_hi, unsigned mixed_rows,
                                  __m256i high_v, __m256i nibbles, __m256i* lo,
                                  __m256i* hi) {
  __m256i found_lo = _mm256_setzero_si256();
  __m256i found_hi = _mm256_shuffle_epi8(uniform_hi, nibbles);
  for (int g = 0; g < 8; ++g) {
    const __m256i index = _mm256_adds_epu8(
        _mm256_sub_epi8(high_v, _mm256_set1_epi8(static_cast<char>(16 * g))),
        _mm256_set1_epi8(0x70));
    found_lo =
        _mm256_or_si256(found_lo, _mm256_shuffle_epi8(lo_rows[g], index));
    if ((mixed_rows >> g & 1) != 0)
      found_hi =
          _mm256_or_si256(found_hi, _mm256_shuffle_epi8(hi_rows[g], index));
  }
  *lo = found_lo;
  *hi = found_hi;
}

QIRVA_SSSE3 std::ptrdiff_t decode_bytes_ssse3(Stretch& stretch,
                                              std::ptrdiff_t n,
                                              const ByteDecodeTables& t) {
  constexpr int width = 16;
  if (n < width)
    return 0;
  const unsigned char* in = stretch.read_head();
  unsigned char* out = stretch.write_head();
  __m128i lo_rows[8];
  __m128i hi_rows[8];
  for (int g = 0; g < 8; ++g) {
    lo_rows[g] = row128(t.lo[g]);
    hi_rows[g] = row128(t.hi[g]);
  }
  const __m128i ascii = row128(t.ascii_taken);
  const __m128i high = row128(t.high_taken);
  const __m128i bits = row128(nibble_bits);
  const __m128i uniform_hi = row128(t.uniform_hi);
  const unsigned mixed_rows = t.mixed_rows;
  std::ptrdiff_t done = 0;
  while (done + width <= n) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    const __m128i high_v = _mm_xor_si128(v, _mm_set1_epi8(-128));
    const __m128i nibbles =
        _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
    const unsigned taken = taken128(v, high_v, nibbles, ascii, high, bits);
    const __m128i plain = _mm_cmpgt_epi8(v, _mm_set1_epi8(-1));  // 00-7F
    __m128i lo;
    __m128i hi;
    look_up128(lo_rows, hi_rows, uniform_hi, mixed_rows, high_v, nibbles, &lo,
               &hi);
    lo = _mm_or_si128(lo, _mm_and_si128(v, plain));
    auto* to = reinterpret_cast<__m128i*>(out + 2 * done);
    _mm_storeu_si128(to, _mm_unpacklo_epi8(lo, hi));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(lo, hi));
    if (taken != 0xFFFF) {
      done += __builtin_ctz(~taken);
      break;
    }
    done += width;
  }
  stretch.skip(done);
  stretch.wrote(2 * done);
  return done;
}

QIRVA_AVX2 std::ptrdiff_t decode_bytes_avx2(Stretch& stretch, std::ptrdiff_t n,
                                            const ByteDecodeTables& t) {
  constexpr int width = 32;
  if (n < width)
    return decode_bytes_ssse3(stretch, n, t);
  const unsigned char* in = stretch.read_head();
  unsigned char* out = stretch.write_head();
  __m256i lo_rows[8];
  __m256i hi_rows[8];
  for (int g = 0; g < 8; ++g) {
    lo_rows[g] = row256(t.lo[g]);
    hi_rows[g] = row256(t.hi[g]);
  }
  const __m256i ascii = row256(t.ascii_taken);
  const __m256i high = row256(t.high_taken);
  const __m256i bits = row256(nibble_bits);
  const __m256i uniform_hi = row256(t.uniform_hi);
  const unsigned mixed_rows = t.mixed_rows;
  std::ptrdiff_t done = 0;
  while (done + width <= n) {
    const __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
    const __m256i high_v = _mm256_xor_si256(v, _mm256_set1_epi8(-128));
    const __m256i nibbles =
        _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
    const unsigned taken = taken256(v, high_v, nibbles, ascii, high, bits);
    const __m256i plain = _mm256_cmpgt_epi8(v, _mm256_set1_epi8(-1));
    __m256i lo;
    __m256i hi;
    look_up256(lo_rows, hi_rows, uniform_hi, mixed_rows, high_v, nibbles, &lo,
               &hi);
    lo = _mm256_or_si256(lo, _mm256_and_si256(v, plain));
    // The unpacks work in halves: bytes 0-7 and 16-23, 8-15 and 24-31.
    const __m256i first = _mm256_unpacklo_epi8(lo, hi);
    const __m256i second = _mm256_unpackhi_epi8(lo, hi);
    auto* to = reinterpret_cast<__m256i*>(out + 2 * done);
    _mm256_storeu_si256(to, _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(first, second, 0x31));
    if (taken != 0xFFFFFFFF) {
      done += __builtin_ctz(~taken);
      break;
    }
    done += width;
  }
  stretch.skip(done);
  stretch.wrote(2 * done);
  return done;
}

// Sixteen code units at in to their bytes where they are ASCII; the bits of
// those that are.
__attribute__((target("sse2"))) inline __m128i pack_ascii128(
    const unsigned char* in, unsigned* ascii) {
  const __m128i u0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i u1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
  const __m128i above = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  const __m128i plain =
      _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(u0, above), zero),
                      _mm_cmpeq_epi16(_mm_and_si128(u1, above), zero));
  *ascii = static_cast<unsigned>(_mm_movemask_epi8(plain));
  const __m128i low = _mm_set1_epi16(0xFF);
  return _mm_packus_epi16(_mm_and_si128(u0, low), _mm_and_si128(u1, low));
}

__attribute__((target("sse2"))) std::ptrdiff_t encode_bytes_sse2(
    Stretch& stretch, std::ptrdiff_t n, const ByteEncodeTables& t) {
  constexpr int width = 16;
  const unsigned char* in = stretch.read_head();
  unsigned char* out = stretch.write_head();
  std::ptrdiff_t done = 0;
  while (done + width <= n) {
    unsigned ascii;
    const __m128i bytes = pack_ascii128(in + 2 * done, &ascii);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), bytes);
    if (ascii == 0xFFFF) {
      done += width;
      continue;
    }
    bool missing;
    done = encode_one_by_one<false>(in, out, done + __builtin_ctz(~ascii), n,
                                    t.bytes, &missing);
    if (missing)
      break;
  }
  stretch.skip(2 * done);
  stretch.wrote(done);
  return done;
}

// The bytes of sixteen code units of ASCII and of the rows of the Cyrillic
// block, with the bits of those that have one.
QIRVA_SSSE3 inline __m128i encode128(__m128i lo, __m128i hi,
                                     const __m128i (&rows)[cyrillic_rows],
                                     unsigned* found) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low_half = _mm_cmpgt_epi8(lo, _mm_set1_epi8(-1));
  const __m128i plain = _mm_and_si128(low_half, _mm_cmpeq_epi8(hi, zero));
  const __m128i block = _mm_and_si128(
      low_half, _mm_cmpeq_epi8(hi, _mm_set1_epi8(0x04)));  // 0400-047F
  const __m128i looked_up = look_up_bytes128(rows, lo);
  const __m128i has_byte =
      _mm_andnot_si128(_mm_cmpeq_epi8(looked_up, zero), block);
  *found =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(plain, has_byte)));
  return _mm_or_si128(_mm_and_si128(lo, plain),
                      _mm_and_si128(looked_up, block));
}

QIRVA_SSSE3 std::ptrdiff_t encode_bytes_ssse3(Stretch& stretch,
                                              std::ptrdiff_t n,
                                              const ByteEncodeTables& t) {
  constexpr int width = 16;
  const unsigned char* in = stretch.read_head();
  unsigned char* out = stretch.write_head();
  __m128i rows[cyrillic_rows];
  for (int g = 0; g < cyrillic_rows; ++g)
    rows[g] = row128(t.cyrillic[g]);
  const __m128i low = _mm_set1_epi16(0xFF);
  std::ptrdiff_t done = 0;
  while (done + width <= n) {
    const __m128i u0 =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * done));
    const __m128i u1 =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * done + 16));
    const __m128i lo =
        _mm_packus_epi16(_mm_and_si128(u0, low), _mm_and_si128(u1, low));
    const __m128i hi =
        _mm_packus_epi16(_mm_srli_epi16(u0, 8), _mm_srli_epi16(u1, 8));
    unsigned found;
    const __m128i bytes = encode128(lo, hi, rows, &found);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), bytes);
    if (found == 0xFFFF) {
      done += width;
      continue;
    }
    bool missing;
    done = encode_one_by_one<true>(in, out, done + __builtin_ctz(~found), n,
                                   t.bytes, &missing);
    if (missing)
      break;
  }
  stretch.skip(2 * done);
  stretch.wrote(done);
  return done;
}

QIRVA_AVX2 std::ptrdiff_t encode_bytes_avx2(Stretch& stretch, std::ptrdiff_t n,
                                            const ByteEncodeTables& t) {
  constexpr int width = 32;
  if (n < width)
    return encode_bytes_ssse3(stretch, n, t);
  const unsigned char* in = stretch.read_head();
  unsigned char* out = stretch.write_head();
  __m256i rows[cyrillic_rows];
  for (int g = 0; g < cyrillic_rows; ++g)
    rows[g] = row256(t.cyrillic[g]);
  const __m256i low = _mm256_set1_epi16(0xFF);
  const __m256i zero = _mm256_setzero_si256();
  std::ptrdiff_t done = 0;
  while (done + width <= n) {
    const __m256i u0 =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * done));
    const __m256i u1 = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(in + 2 * done + 32));
    // The packs work in halves; 0xD8 puts the quarters back in order.
    const __m256i lo =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_and_si256(u0, low),
                                                     _mm256_and_si256(u1, low)),
                                 0xD8);
    const __m256i hi = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_srli_epi16(u0, 8), _mm256_srli_epi16(u1, 8)),
        0xD8);
    const __m256i low_half = _mm256_cmpgt_epi8(lo, _mm256_set1_epi8(-1));
    const __m256i plain =
        _mm256_and_si256(low_half, _mm256_cmpeq_epi8(hi, zero));
    const __m256i block = _mm256_and_si256(
        low_half, _mm256_cmpeq_epi8(hi, _mm256_set1_epi8(0x04)));
    const __m256i looked_up = look_up_bytes256(rows, lo);
    const __m256i has_byte =
        _mm256_andnot_si256(_mm256_cmpeq_epi8(looked_up, zero), block);
    const auto found = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(plain, has_byte)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done),
                        _mm256_or_si256(_mm256_and_si256(lo, plain),
                                        _mm256_and_si256(looked_up, block)));
    if (found == 0xFFFFFFFF) {
      done += width;
      continue;
    }
    bool missing;
    done = encode_one_by_one<true>(in, out, done + __builtin_ctz(~found), n,
                                   t.bytes, &missing);
    if (missing)
      break;
  }
  stretch.skip(2 * done);
  stretch.wrote(done);
  return done;
}

// The byte indices, into two words of 64 bytes, that a two-word byte
// permute takes to gather the code units of bytes: the low bytes of the
// code units and their high bytes, 64 each, into 128 bytes of code units.
// to_units[0] makes units 0-31, to_units[1] units 32-63. The other way,
// low[j] and high[j] gather the low and the high byte of code unit j of 64.
struct BytePermutes {
  std::uint8_t to_units[2][64];
  std::uint8_t low[64];
  std::uint8_t high[64];
};

constexpr BytePermutes make_byte_permutes() {
  BytePermutes table{};
  for (int j = 0; j < 64; ++j) {
    // Bytes 64-127 of the pair of words are those of the second.
    const int pick = j / 2 + (j % 2 == 0 ? 0 : 64);
    table.to_units[0][j] = static_cast<std::uint8_t>(pick);
    table.to_units[1][j] = static_cast<std::uint8_t>(pick + 32);
    table.low[j] = static_cast<std::uint8_t>(2 * j);
    table.high[j] = static_cast<std::uint8_t>(2 * j + 1);
  }
  return table;
}

alignas(64) constexpr BytePermutes byte_permutes = make_byte_permutes();

#define QIRVA_AVX512     \
  __attribute__((target( \
      "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2")))

// A row of sixteen bytes in each quarter of a word. The masked broadcast,
// with all of its mask set, fills the rest with zeros where the plain one
// leaves it undefined, which GCC takes for a use of an uninitialised value.
QIRVA_AVX512 inline __m512i row512(const std::uint8_t* row) {
  return _mm512_maskz_broadcast_i32x4(0xFFFF, row128(row));
}

// With AVX-512 a table of 128 bytes sits in two registers and a byte
// permute looks 64 bytes up in it at once: the decoder's lo and hi, each
// byte 0x80 + k at k, and the encoder's rows of the Cyrillic block. The sets
// of bytes taken are looked up as the narrower kernels look them up.
QIRVA_AVX512 std::ptrdiff_t decode_bytes_avx512(Stretch& stretch,
                                                std::ptrdiff_t n,
                                                const ByteDecodeTables& t) {
  constexpr int width = 64;
  if (n < width)
    return decode_bytes_avx2(stretch, n, t);
  const unsigned char* in = stretch.read_head();
  unsigned char* out = stretch.write_head();
  const __m512i lo_first = _mm512_loadu_si512(t.lo[0]);
  const __m512i lo_second = _mm512_loadu_si512(t.lo[4]);
  const __m512i hi_first = _mm512_loadu_si512(t.hi[0]);
  const __m512i hi_second = _mm512_loadu_si512(t.hi[4]);
  const __m512i ascii = row512(t.ascii_taken);
  const __m512i high = row512(t.high_taken);
  const __m512i bits = row512(nibble_bits);
  const __m512i units_first = _mm512_load_si512(byte_permutes.to_units[0]);
  const __m512i units_second = _mm512_load_si512(byte_permutes.to_units[1]);
  std::ptrdiff_t done = 0;
  while (done + width <= n) {
    const __m512i v = _mm512_loadu_si512(in + done);
    const __mmask64 upper = _mm512_movepi8_mask(v);  // 80-FF
    const __m512i high_v = _mm512_xor_si512(v, _mm512_set1_epi8(-128));
    const __m512i nibbles =
        _mm512_and_si512(_mm512_srli_epi16(v, 4), _mm512_set1_epi8(0x0F));
    const __m512i row = _mm512_or_si512(_mm512_shuffle_epi8(ascii, v),
                                        _mm512_shuffle_epi8(high, high_v));
    const std::uint64_t taken =
        _mm512_test_epi8_mask(row, _mm512_shuffle_epi8(bits, nibbles));
    // 00-7F stay themselves in lo and have 0 in hi.
    const __m512i lo =
        _mm512_mask2_permutex2var_epi8(lo_first, v, upper, lo_second);
    const __m512i hi =
        _mm512_maskz_permutex2var_epi8(upper, hi_first, v, hi_second);
    _mm512_storeu_si512(out + 2 * done,
                        _mm512_permutex2var_epi8(lo, units_first, hi));
    _mm512_storeu_si512(out + 2 * done + 64,
                        _mm512_permutex2var_epi8(lo, units_second, hi));
    if (taken != ~std::uint64_t{0}) {
      done += __builtin_ctzll(~taken);
      break;
    }
    done += width;
  }
  stretch.skip(done);
  stretch.wrote(2 * done);
  return done;
}

QIRVA_AVX512 std::ptrdiff_t encode_bytes_avx512(Stretch& stretch,
                                                std::ptrdiff_t n,
                                                const ByteEncodeTables& t) {
  constexpr int width = 64;
  if (n < width)
    return encode_bytes_avx2(stretch, n, t);
  const unsigned char* in = stretch.read_head();
  unsigned char* out = stretch.write_head();
  // The rows from the fifth on are read alone; past them the table is 0.
  static_assert(cyrillic_rows > 4 && cyrillic_rows <= 8);
  const __m512i rows_first = _mm512_loadu_si512(t.cyrillic[0]);
  const __m512i rows_second = _mm512_maskz_loadu_epi8(
      (std::uint64_t{1} << (16 * (cyrillic_rows - 4))) - 1, t.cyrillic[4]);
  // The half-pages of the whole table where the punctuation of Russian
  // text is: 0080-00FF (the guillemets, the no-break space) and 2000-207F
  // (the dashes, the quotes, the ellipsis), and 2100-217F (the numero sign).
  // Read when the kernel starts, they hold what the unit has remembered.
  const __m512i latin_first = _mm512_loadu_si512(t.bytes + 0x0080);
  const __m512i latin_second = _mm512_loadu_si512(t.bytes + 0x00C0);
  const __m512i marks_first = _mm512_loadu_si512(t.bytes + 0x2000);
  const __m512i marks_second = _mm512_loadu_si512(t.bytes + 0x2040);
  const __m512i signs_first = _mm512_loadu_si512(t.bytes + 0x2100);
  const __m512i signs_second = _mm512_loadu_si512(t.bytes + 0x2140);
  const __m512i low_bytes = _mm512_load_si512(byte_permutes.low);
  const __m512i high_bytes = _mm512_load_si512(byte_permutes.high);
  const __m512i zero = _mm512_setzero_si512();
  std::ptrdiff_t done = 0;
  while (done + width <= n) {
    const __m512i u0 = _mm512_loadu_si512(in + 2 * done);
    const __m512i u1 = _mm512_loadu_si512(in + 2 * done + 64);
    const __m512i lo = _mm512_permutex2var_epi8(u0, low_bytes, u1);
    const __m512i hi = _mm512_permutex2var_epi8(u0, high_bytes, u1);
    const __mmask64 low_half = ~_mm512_movepi8_mask(lo);
    const __mmask64 plain = _mm512_mask_cmpeq_epi8_mask(low_half, hi, zero);
    const __mmask64 block = _mm512_mask_cmpeq_epi8_mask(
        low_half, hi, _mm512_set1_epi8(0x04));  // 0400-047F
    const __m512i looked_up =
        _mm512_maskz_permutex2var_epi8(block, rows_first, lo, rows_second);
    std::uint64_t found = plain | _mm512_test_epi8_mask(looked_up, looked_up);
    __m512i result = _mm512_mask_blend_epi8(plain, looked_up, lo);
    if (found != ~std::uint64_t{0}) {
      const __mmask64 latin =
          _mm512_mask_cmpeq_epi8_mask(~low_half, hi, zero);  // 0080-00FF
      const __mmask64 marks = _mm512_mask_cmpeq_epi8_mask(
          low_half, hi, _mm512_set1_epi8(0x20));  // 2000-207F
      const __mmask64 signs = _mm512_mask_cmpeq_epi8_mask(
          low_half, hi, _mm512_set1_epi8(0x21));  // 2100-217F
      const __m512i more = _mm512_ternarylogic_epi64(
          _mm512_maskz_permutex2var_epi8(latin, latin_first, lo, latin_second),
          _mm512_maskz_permutex2var_epi8(marks, marks_first, lo, marks_second),
          _mm512_maskz_permutex2var_epi8(signs, signs_first, lo, signs_second),
          0xFE);  // a | b | c
      found |= _mm512_test_epi8_mask(more, more);
      result = _mm512_or_si512(result, more);
    }
    _mm512_storeu_si512(out + done, result);
    if (found == ~std::uint64_t{0}) {
      done += width;
      continue;
    }
    bool missing;
    done = encode_one_by_one<true>(in, out, done + __builtin_ctzll(~found), n,
                                   t.bytes, &missing);
    if (missing)
      break;
  }
  stretch.skip(2 * done);
  stretch.wrote(done);
  return done;
}

#undef QIRVA_SSSE3
#undef QIRVA_AVX2
#undef QIRVA_AVX512

#endif  // QIRVA_X86_VECTORS

}  // namespace

void ByteDecodeTables::find_uniform_rows() {
  mixed_rows = 0;
  for (int i = 0; i < 16; ++i)
    uniform_hi[i] = 0;
  for (int g = 0; g < 8; ++g) {
    bool uniform = true;
    for (int i = 1; i < 16; ++i)
      uniform = uniform && hi[g][i] == hi[g][0];
    if (uniform)
      uniform_hi[8 + g] = hi[g][0];
    else
      mixed_rows |= 1u << g;
  }
}

ByteDecodeKernel byte_decode_kernel(VectorWidth width) {
#if QIRVA_X86_VECTORS
  switch (width) {
    case VectorWidth::avx512:
      return decode_bytes_avx512;
    case VectorWidth::avx2:
      return decode_bytes_avx2;
    case VectorWidth::ssse3:
      return decode_bytes_ssse3;
    case VectorWidth::sse2:
    case VectorWidth::none:
      break;
  }
#else
  (void)width;
#endif
  return nullptr;
}

ByteEncodeKernel byte_encode_kernel(VectorWidth width) {
#if QIRVA_X86_VECTORS
  switch (width) {
    case VectorWidth::avx512:
      return encode_bytes_avx512;
    case VectorWidth::avx2:
      return encode_bytes_avx2;
    case VectorWidth::ssse3:
      return encode_bytes_ssse3;
    case VectorWidth::sse2:
      return encode_bytes_sse2;
    case VectorWidth::none:
      break;
  }
#else
  (void)width;
#endif
  return nullptr;
}

}  // namespace qirva
