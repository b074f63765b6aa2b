#ifndef QIRVA_DETECT_MODEL_H_
#define QIRVA_DETECT_MODEL_H_

#include <cstdint>

#include "detect/transcode.h"

namespace qirva::detect {

// How Russian a text reads: its cost under the model of Russian text in
// src/detect/detect_stats.h (letter triples over classes of code points, case
// patterns, and a price for picking a character within a class), with counts
// of what it holds.
struct Score {
  double bits = 0;  // the whole cost, in bits
  std::int32_t characters = 0;
  std::int32_t russian = 0;   // Russian letters
  std::int32_t foreign = 0;   // Latin and other Cyrillic letters
  std::int32_t strange = 0;   // box drawing, controls, other characters
  std::int32_t odd_case = 0;  // capitals right after a small letter
  // Russian letters right next to Latin ones, inside a word: what a byte
  // table makes of the accented letters of a Latin text.
  std::int32_t mixed = 0;

  double bits_per_character() const {
    return characters > 0 ? bits / characters : 0;
  }
};

// The class of code point c and its capital flag, as the statistics give it.
int character_class(char16_t c);

// What picking c among the members of its class costs, in the units of the
// statistics.
int pick_cost(char16_t c);

Score score_text(const Text& text);
// The same, but it stops once the cost passes limit bits: what is returned
// is then a part of the text's score, and more than limit.
Score score_text(const Text& text, double limit);

// The cost in bits of a text as English: Latin letter triples, case folded,
// with case costs and the pick cost of each sign between words.
double latin_text_bits(const Text& text);

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_MODEL_H_
