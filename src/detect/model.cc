#include "detect/model.h"

#include "data/detect_stats.h"

// The model reads a text as a sequence of classes (a Russian letter, white
// space, punctuation, a Latin letter, ...) where a run of white space or of
// punctuation counts once. Each class costs what the letter triples of the
// statistics say it costs after the two before it; each Russian letter adds
// the cost of its case after the case of the letters before it in the word;
// and each character of a class with many members adds the price of picking
// it among them, so that readings of the same bytes as fewer, richer
// characters and as more, plainer ones compare fairly.

namespace qirva::detect {

namespace {

constexpr int classes = detect_class_count;

// Bits to pick a character within its class: a rough count of the members a
// text draws on. Letters are counted exactly by the triples and the case.
double pick_bits(int k) {
  switch (k) {
    case detect_space:
      return 0.5;
    case detect_punctuation:
      return 3;
    case detect_latin:
      return 4.5;
    case detect_other_cyrillic:
      return 5;
    case detect_box_drawing:
      return 6;
    case detect_control:
      return 5;
    case detect_other:
      return 10;
    default:
      return 0;
  }
}

}  // namespace

int character_class(char16_t c) {
  return detect_class_pages[detect_page_of[c >> 8]][c & 0xFF];
}

Score score_text(const Text& text) {
  Score score;
  std::int64_t cost = 0;
  double picks = 0;
  int a = detect_space;
  int b = detect_space;
  int state = 0;
  for (char16_t c : text) {
    int full = character_class(c);
    int k = full & ~detect_capital;
    ++score.characters;
    if ((k == detect_space || k == detect_punctuation) && k == b)
      continue;
    cost += detect_triple_costs[(a * classes + b) * classes + k];
    picks += pick_bits(k);
    if (k < detect_space) {
      ++score.russian;
      int capital = (full & detect_capital) != 0 ? 1 : 0;
      cost += detect_case_costs[state][capital];
      if (capital != 0 && state == 3)
        ++score.odd_case;
      state = capital == 0 ? 3 : (state == 0 ? 1 : 2);
    } else {
      state = 0;
      if (k == detect_latin || k == detect_other_cyrillic)
        ++score.foreign;
      else if (k >= detect_box_drawing)
        ++score.strange;
    }
    a = b;
    b = k;
  }
  score.bits = static_cast<double>(cost) / detect_cost_scale + picks;
  return score;
}

}  // namespace qirva::detect
