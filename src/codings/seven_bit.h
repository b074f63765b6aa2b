#ifndef QIRVA_CODINGS_SEVEN_BIT_H_
#define QIRVA_CODINGS_SEVEN_BIT_H_

#include <cstdint>
#include <span>

namespace qirva {

// The KOI8-R bytes of the two letters outside C0-FF. Every pass of C, D and
// E runs with KOI8-R in byte_to_unicode[128..255], so their letters are
// named by these bytes and C0-FF.
inline constexpr int koi8r_small_yo = 0xA3;    // U+0451
inline constexpr int koi8r_capital_yo = 0xB3;  // U+0401

// A reading that a seven-bit decoder has apart from its letter texts.
struct ExtraReading {
  const char* text;  // one byte, or a form of several
  std::int32_t code_point;
};

// How one seven-bit coding (C, D or E) spells the Cyrillic letters. The
// encoder writes each letter as its text, ASCII as itself. The decoder reads
// every text of one byte, and every form (a text of several bytes), as the
// first letter that has it, C0 to FF and then yo and capital yo, unless an
// extra reading gives the text first; any other byte reads as itself.
struct SevenBitSpelling {
  // The text of each letter, indexed by its KOI8-R byte less 0xC0.
  const char* letters[64];
  const char* small_yo;
  const char* capital_yo;
  // Readings that come before the letters': the decoder's own.
  std::span<const ExtraReading> extra_readings;
};

// The 66 letters of a spelling, by KOI8-R byte: C0-FF, then A3 and B3.
inline constexpr int seven_bit_letter_count = 66;
constexpr int seven_bit_letter_byte(int i) {
  if (i < 64)
    return 0xC0 + i;
  return i == 64 ? koi8r_small_yo : koi8r_capital_yo;
}

// The text of the letter with KOI8-R byte k: A3, B3 or C0-FF.
constexpr const char* letter_text(const SevenBitSpelling& spelling, int k) {
  if (k == koi8r_small_yo)
    return spelling.small_yo;
  if (k == koi8r_capital_yo)
    return spelling.capital_yo;
  return spelling.letters[k - 0xC0];
}

// The decoder of C, D and E: reads BlockReader as spelling says into the
// intermediate file on BlockWriter. Flags bytes 80-FF in unmapped_bytes and
// reads escapes back in mode u; records nothing in byte_of_char.
void decode_seven_bit(const SevenBitSpelling& spelling);

// The encoder of C, D and E: each letter of the intermediate file as its
// text, ASCII as itself, anything else through the missing-character policy.
void encode_seven_bit(const SevenBitSpelling& spelling);

}  // namespace qirva

#endif  // QIRVA_CODINGS_SEVEN_BIT_H_
