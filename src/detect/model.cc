#include "detect/model.h"

#include <cstdint>

#include "detect/detect_stats.h"

// The model reads a text as a sequence of classes (a Russian letter, white
// space, punctuation, a Latin letter, ...) where, for the triples, a run of
// white space or of punctuation counts once. Each class costs what the letter
// triples of the statistics say it costs after the two before it; each Russian
// letter adds the cost of its case after the case of the letters before it in
// the word; and every other character adds the cost of picking it among the
// members of its class, so that a rare sign costs more than a full stop, and
// readings of the same bytes as fewer, richer characters and as more, plainer
// ones compare fairly.

namespace qirva::detect {

namespace {

constexpr int classes = detect_class_count;

std::uint16_t entry(char16_t c) {
  return detect_class_pages[detect_page_of[c >> 8]][c & 0xFF];
}

}  // namespace

int character_class(char16_t c) {
  return entry(c) & 0xFF;
}

int pick_cost(char16_t c) {
  return entry(c) >> 8;
}

Score score_text(const Text& text) {
  return score_text(text, 1e300);
}

Score score_text(const Text& text, double limit) {
  const double most = limit * detect_cost_scale;
  const std::int64_t stop =
      most < 9e18 ? static_cast<std::int64_t>(most) + 1 : INT64_MAX;
  Score score;
  std::int64_t cost = 0;
  int a = detect_space;
  int b = detect_space;
  int state = 0;
  bool run_counted = false;
  char16_t last = 0;
  for (char16_t c : text) {
    std::uint16_t e = entry(c);
    int full = e & 0xFF;
    int k = full & ~detect_capital;
    ++score.characters;
    // One piece of box drawing repeated is the side of a frame or a rule,
    // which DOS text draws around its headings and tables: the repeats cost
    // nothing, and the run is not strange. A misreading of letters gives
    // pieces that change from one to the next, which stay strange.
    const bool repeat = k == detect_box_drawing && c == last;
    last = c;
    if (repeat) {
      if (run_counted) {
        --score.strange;
        run_counted = false;
      }
      continue;
    }
    cost += e >> 8;
    if (cost > stop)
      break;
    if ((k == detect_space || k == detect_punctuation) && k == b)
      continue;
    cost += detect_triple_costs[(a * classes + b) * classes + k];
    if ((k < detect_space && b == detect_latin) ||
        (k == detect_latin && b < detect_space))
      ++score.mixed;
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
      run_counted = k == detect_box_drawing;
    }
    a = b;
    b = k;
  }
  score.bits = static_cast<double>(cost) / detect_cost_scale;
  return score;
}

double latin_text_bits(const Text& text) {
  // As the statistics count: one gap for a run of anything but letters.
  constexpr int gap = 26;
  std::int64_t cost = 0;
  int a = gap;
  int b = gap;
  int state = 0;
  for (char16_t c : text) {
    const bool capital = c >= 'A' && c <= 'Z';
    char16_t low = capital ? static_cast<char16_t>(c + 0x20) : c;
    int k = low >= 'a' && low <= 'z' ? low - 'a' : gap;
    if (k != gap) {
      cost += detect_latin_case_costs[state][capital ? 1 : 0];
      state = !capital ? 3 : (state == 0 ? 1 : 2);
    } else {
      state = 0;
      cost += entry(c) >> 8;
      if (b == gap)
        continue;
    }
    cost += detect_latin_triple_costs[a * 27 + b][k];
    a = b;
    b = k;
  }
  return static_cast<double>(cost) / detect_cost_scale;
}

}  // namespace qirva::detect
