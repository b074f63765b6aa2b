#ifndef QIRVA_CODINGS_SINGLE_BYTE_KERNELS_H_
#define QIRVA_CODINGS_SINGLE_BYTE_KERNELS_H_

#include <cstddef>
#include <cstdint>

#include "codings/vectors.h"
#include "streams/cursors.h"

namespace qirva {

// What the single-byte decoder's kernels look bytes up in, built when the
// decoder starts and kept up to date by its unit.
struct alignas(32) ByteDecodeTables {
  // The low and the high byte of the code unit of byte 0x80 + 16 g + i, at
  // [g][i] ("?" for a byte of no character).
  std::uint8_t lo[8][16];
  std::uint8_t hi[8][16];
  // The bytes a kernel may take: those the unit has met (so their records
  // are made) and that need no rule of their own (not the "[" of mode u).
  // Byte b is bit b >> 4 of ascii_taken[b & 15] below 0x80 and bit
  // (b >> 4) - 8 of high_taken[b & 15] from 0x80.
  std::uint8_t ascii_taken[16];
  std::uint8_t high_taken[16];
  // At 8 + g, the high byte of all the code units of row g where they have
  // one, else 0; 0 below 8. mixed_rows has bit g set for each row g whose
  // high bytes differ, which the kernels look up byte by byte.
  std::uint8_t uniform_hi[16];
  unsigned mixed_rows;

  // Fills uniform_hi and mixed_rows from hi.
  void find_uniform_rows();

  // Lets the kernels take byte b from now on.
  void take(int b) {
    if (b < 0x80)
      ascii_taken[b & 15] |= static_cast<std::uint8_t>(1 << (b >> 4));
    else
      high_taken[b & 15] |= static_cast<std::uint8_t>(1 << ((b >> 4) - 8));
  }
};

// The kernel of the decoder for the vectors given, which must be ssse3,
// avx2 or avx512: bytes the tables let it take, to their code units, until the
// first one they do not; null for a width it has none for.
using ByteDecodeKernel = std::ptrdiff_t (*)(Stretch&, std::ptrdiff_t,
                                            const ByteDecodeTables&);
ByteDecodeKernel byte_decode_kernel(VectorWidth width);

// The rows of sixteen code points of the Cyrillic block that the encoder's
// kernels look up at once: U+0400..U+045F, the letters of Russian and of
// the other languages the tables hold. The historic letters after them go
// one by one.
inline constexpr int cyrillic_rows = 6;

// What the single-byte encoder's kernels look code points up in: the byte
// of each code point of those rows, 0 where the coding has none, and the
// encoder's whole table, indexed by code point, 0 where the coding has no
// byte (ReverseTable). ASCII is its own byte in every coding of the table.
struct alignas(32) ByteEncodeTables {
  std::uint8_t cyrillic[cyrillic_rows][16];
  const std::uint8_t* bytes;
};

// The kernel of the encoder for the vectors given (sse2 and wider), or
// null: code units to their bytes until the first the coding has no byte
// for. Words of ASCII, and from ssse3 on of the rows of the Cyrillic
// block, go at once; other code units one by one, through the whole table.
using ByteEncodeKernel = std::ptrdiff_t (*)(Stretch&, std::ptrdiff_t,
                                            const ByteEncodeTables&);
ByteEncodeKernel byte_encode_kernel(VectorWidth width);

}  // namespace qirva

#endif  // QIRVA_CODINGS_SINGLE_BYTE_KERNELS_H_
