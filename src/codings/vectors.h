#ifndef QIRVA_CODINGS_VECTORS_H_
#define QIRVA_CODINGS_VECTORS_H_

// Whether the coders' kernels can be built here: on x86-64 with a compiler
// that takes the target attribute, each kernel is built for the vector
// instructions it needs and chosen when its coder starts, by what the
// processor has; elsewhere the coders run their plain units alone.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QIRVA_X86_VECTORS 1
#else
#define QIRVA_X86_VECTORS 0
#endif

namespace qirva {

// The vector instructions a kernel may use, narrowest first: none (the plain
// unit alone), SSE2, SSSE3 (with POPCNT), AVX2 (with POPCNT and BMI1), and
// AVX-512 with the byte and word instructions of BW, VL, VBMI and VBMI2
// (with POPCNT, BMI1 and BMI2).
enum class VectorWidth { none, sse2, ssse3, avx2, avx512 };

// The widest of them.
inline constexpr VectorWidth widest_vector_width = VectorWidth::avx512;

#ifdef QIRVA_TEST_HOOKS
// The widest vectors the coders may take. The builds of the layers for the
// tests and the fuzzers lower it, to hold each kernel against the narrower
// ones and against the plain unit.
inline VectorWidth widest_vectors_allowed = widest_vector_width;
#endif

// The widest vectors this processor has, and the tests allow.
VectorWidth vector_width();

}  // namespace qirva

#endif  // QIRVA_CODINGS_VECTORS_H_
