/*
 * Tests feature sets from AVX-512 down and takes the first whose every feature the processor
 * reports, so lacking one feature drops it to a narrower set. Off x86-64 the answer starts as
 * none.
 */
#include "codings/vectors.h"

namespace qirva {

VectorWidth vector_width() {
  VectorWidth width = VectorWidth::none;
#if QIRVA_X86_VECTORS
  // The AVX-512 features are given only where the system saves the wide
  // registers as well.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("avx512vbmi2") &&
      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2"))
    width = VectorWidth::avx512;
  else if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
           __builtin_cpu_supports("bmi"))
    width = VectorWidth::avx2;
  else if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt"))
    width = VectorWidth::ssse3;
  else if (__builtin_cpu_supports("sse2"))
    width = VectorWidth::sse2;
#endif
#ifdef QIRVA_TEST_HOOKS
  // The enum runs narrowest first, so < compares widths: a limit of ssse3 turns avx2 into ssse3
  // but leaves sse2 alone.
  if (widest_vectors_allowed < width)
    width = widest_vectors_allowed;
#endif
  return width;
}

}  // namespace qirva
