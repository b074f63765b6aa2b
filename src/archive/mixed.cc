#include "archive/mixed.h"

#include "detect/detect_stats.h"
#include "detect/engine.h"
#include "detect/model.h"
#include "detect/parts.h"
#include "detect/quick.h"
#include "detect/repair.h"
#include "detect/tuning.h"
#include "registry/registry.h"

namespace qirva::archive {

namespace {

using detect::has_lines;
using detect::quick_reading;

// The bytes from 0x80 on that a line, or a run of shorter lines, holds to be
// judged: a few words of Russian, which tell one byte table from another
// clearly.
constexpr std::size_t run_high_bytes = 24;
// What the other reading must gain for each character the two readings
// differ in, in bits, besides the detector's clear margin: a letter read in
// the wrong byte table costs 5 bits more and up (a sign inside a word far
// more), while a line of DOS signs among the text (blocks, a degree sign)
// reads a little better as the letters of some other table.
constexpr double other_gain_bits = 3;

// Whether the readings differ, and only where a reads a sign and b a
// Russian letter.
bool only_letters_for_signs(const detect::Reading& a,
                            const detect::Reading& b) {
  if (a.text.size() != b.text.size() || a.text == b.text)
    return false;
  auto russian = [](char16_t c) {
    return (detect::character_class(c) & ~detect_capital) < detect_space;
  };
  for (std::size_t i = 0; i < a.text.size(); ++i) {
    if (a.text[i] != b.text[i] &&
        (russian(a.text[i]) || !russian(b.text[i]) || a.text[i] < 0x80))
      return false;
  }
  return true;
}

// Whether the run reads clearly better as Russian text in another coding
// than in coding, and as another text.
bool reads_otherwise(std::string_view run, int coding, int* other) {
  const detect::Reading own = quick_reading(coding, run);
  // Text that is plausible as it stands (signs outside the words, letters
  // that Russian writes together) is in the file's coding, even where
  // another table reads its signs a little cheaper: a line of DOS blocks.
  // Weighed only once another reading would win, which is seldom.
  auto plausible = [&own] {
    return !detect::is_implausible(detect::weigh_evidence(own.text));
  };
  for (int n : detect::candidate_codings()) {
    if (n == coding || !has_lines(n))
      continue;
    // Scoring stops as soon as the reading cannot win.
    const detect::Reading r =
        quick_reading(n, run, own.bits() - detect::unclear_bits);
    const double gain = own.bits() - r.bits();
    if (gain >= detect::unclear_bits && only_letters_for_signs(own, r) &&
        detect::reads_as_russian(r)) {
      // Tables that agree on most letters (CP1251 and Mac Cyrillic) read a
      // line of the other alike but for a letter or two, which one reads as
      // signs: a capital at a line's start as a low quote.
      if (plausible())
        return false;
      *other = n;
      return true;
    }
    if (gain >= detect::clear_bits && r.text != own.text &&
        gain >=
            other_gain_bits * static_cast<double>(detect::differing_characters(
                                  own.text, r.text)) &&
        detect::reads_as_russian(r)) {
      if (plausible())
        return false;
      *other = n;
      return true;
    }
  }
  return false;
}

}  // namespace

OtherPart find_other_coding(std::string_view bytes, int coding) {
  OtherPart part;
  if (!has_lines(coding))
    return part;
  // Whether the lines first..last, at bytes from..to, read otherwise.
  auto judge = [&](std::size_t from, std::size_t to, std::size_t first,
                   std::size_t last) {
    int other = 0;
    if (!reads_otherwise(bytes.substr(from, to - from), coding, &other))
      return false;
    part = {true, first, last, other};
    return true;
  };
  std::size_t line = 1;
  std::size_t run_start = 0;
  std::size_t run_line = 1;
  std::size_t high = 0;
  for (std::size_t at = 0; at < bytes.size(); ++line) {
    std::size_t end = bytes.find('\n', at);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    std::size_t line_high = 0;
    for (std::size_t i = at; i < end; ++i)
      line_high += static_cast<unsigned char>(bytes[i]) >= 0x80 ? 1 : 0;
    // A line that tells on its own is judged on its own, after the short
    // lines before it.
    if (line_high >= run_high_bytes && high > 0) {
      if (judge(run_start, at, run_line, line - 1))
        return part;
      high = 0;
    }
    if (high == 0) {
      run_start = at;
      run_line = line;
    }
    high += line_high;
    if (high >= run_high_bytes || (end >= bytes.size() && high > 0)) {
      if (judge(run_start, end, run_line, line))
        return part;
      high = 0;
    }
    at = end;
  }
  return part;
}

}  // namespace qirva::archive
