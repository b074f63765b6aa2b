#include "codings/ucs2.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "codings/vectors.h"
#include "streams/cursors.h"

#if QIRVA_X86_VECTORS
#include <immintrin.h>
#endif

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
// through stretches of the pairs that fit both blocks at once; where the
// processor has vectors, a kernel copies or swaps all the stretch's whole
// words at once, and the unit does the pairs after the last word.

namespace qirva {

namespace {

// One pair in, the same pair out, its bytes exchanged when swapped is set.
constexpr auto pair_unit = [](auto& in, auto& out, auto swapped) {
  int a = in.get_byte();
  int b = in.get_byte();
  // Tested after both reads: a pair goes out only when both bytes came in.
  if (in.at_end())
    return false;
  out.put_byte(swapped ? b : a);
  out.put_byte(swapped ? a : b);
  return true;
};

// The pairs of a stretch, copied whole.
std::ptrdiff_t copy_words(Stretch& stretch, std::ptrdiff_t n) {
  std::memcpy(stretch.write_head(), stretch.read_head(),
              static_cast<std::size_t>(2 * n));
  stretch.skip(2 * n);
  stretch.wrote(2 * n);
  return n;
}

#if QIRVA_X86_VECTORS
// The pairs of a stretch's whole words of eight, each pair swapped by
// shifts of its 16-bit lane.
__attribute__((target("sse2"))) std::ptrdiff_t swap_words_sse2(
    Stretch& stretch, std::ptrdiff_t n) {
  const unsigned char* in = stretch.read_head();
  unsigned char* out = stretch.write_head();
  std::ptrdiff_t done = 0;
  for (; done + 8 <= n; done += 8) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * done));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * done),
                     _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
  }
  stretch.skip(2 * done);
  stretch.wrote(2 * done);
  return done;
}

// The same with a byte shuffle, in words of sixteen pairs.
__attribute__((target("avx2"))) std::ptrdiff_t swap_words_avx2(
    Stretch& stretch, std::ptrdiff_t n) {
  const unsigned char* in = stretch.read_head();
  unsigned char* out = stretch.write_head();
  const __m256i swap =
      _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                       1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  std::ptrdiff_t done = 0;
  for (; done + 16 <= n; done += 16) {
    const __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * done));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * done),
                        _mm256_shuffle_epi8(v, swap));
  }
  stretch.skip(2 * done);
  stretch.wrote(2 * done);
  return done;
}
#endif

template <bool swapped, typename Kernel>
void copy_pairs_with(Kernel kernel) {
  run_units(2, 2, kernel, [](auto& in, auto& out) {
    return pair_unit(in, out, std::bool_constant<swapped>{});
  });
}

template <bool swapped>
void copy_pairs_plain() {
  run_units(2, 2, [](auto& in, auto& out) {
    return pair_unit(in, out, std::bool_constant<swapped>{});
  });
}

}  // namespace

void copy_ucs2le() {
  if (vector_width() == VectorWidth::none)
    copy_pairs_plain<false>();
  else
    copy_pairs_with<false>(copy_words);
}

void swap_utf16be() {
#if QIRVA_X86_VECTORS
  switch (vector_width()) {
    case VectorWidth::avx512:
    case VectorWidth::avx2:
      copy_pairs_with<true>(swap_words_avx2);
      return;
    case VectorWidth::ssse3:
    case VectorWidth::sse2:
      copy_pairs_with<true>(swap_words_sse2);
      return;
    case VectorWidth::none:
      break;
  }
#endif
  copy_pairs_plain<true>();
}

}  // namespace qirva
