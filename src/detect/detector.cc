#include "detect/detector.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "detect/detect_stats.h"
#include "detect/engine.h"
#include "detect/model.h"
#include "detect/scan.h"
#include "detect/tuning.h"
#include "registry/registry.h"

namespace qirva::detect {

namespace {

// How many readings of other texts -v lists after the chosen one.
constexpr int shown_runners_up = 4;
// The signs that stand for letters in KOI-7 (and the grave accent of GOST's
// transliteration): inside a word, they are not English.
constexpr std::string_view koi7_signs = "@[\\]^_`";

// The seven-bit codings are those with a seven-bit spelling.
bool is_seven_bit_coding(int n) {
  return seven_bit_spelling(n) != nullptr;
}

// Whether coding n reads the bytes below 0x80 as ASCII: then two such
// codings read the seven-bit runs a digest leaves out alike.
bool reads_ascii_as_itself(int n) {
  return codings[n].family == Family::utf8 ||
         codings[n].family == Family::single_byte;
}

Ranked ranked(const Reading& r) {
  return {r.coding, r.bits(), r.score.bits_per_character()};
}

// Whether two texts differ in a letter: a choice between readings that
// differ only in signs (an arrow or a division sign) changes no word.
bool differ_in_letters(const Text& a, const Text& b) {
  if (a.size() != b.size())
    return true;
  auto letter = [](char16_t c) {
    const int k = character_class(c) & ~detect_capital;
    return k < detect_space || k == detect_latin || k == detect_other_cyrillic;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && (letter(a[i]) || letter(b[i])))
      return true;
  }
  return false;
}

bool same_text(const Reading& a, const Reading& b) {
  return a.text == b.text && a.bits() == b.bits();
}

// The index of the first reading after the best whose text differs from it.
std::size_t first_other(const Evaluation& e) {
  std::size_t i = 1;
  while (i < e.readings.size() && same_text(e.readings[i], e.readings[0]))
    ++i;
  return i;
}

// Whether codings a and b, which read a prefix of the digest as the same
// text, read rest, the bytes after it, alike too. Known for two single-byte
// codings from their tables, and for two that read ASCII as itself when rest
// is printable ASCII; otherwise not known, and false.
bool read_alike(int a, int b, std::string_view rest) {
  bool high[128] = {};
  bool control = false;
  for (char c : rest) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80)
      high[u - 0x80] = true;
    else if (!is_printable_ascii(u))
      control = true;
  }
  if (codings[a].family == Family::single_byte &&
      codings[b].family == Family::single_byte) {
    const CodeTable& ta = *codings[a].table;
    const CodeTable& tb = *codings[b].table;
    for (std::size_t i = 0; i < 128; ++i) {
      if (high[i] && ta[i] != tb[i])
        return false;
    }
    return true;
  }
  return reads_ascii_as_itself(a) && reads_ascii_as_itself(b) && !control &&
         std::none_of(std::begin(high), std::end(high),
                      [](bool h) { return h; });
}

// Whether the best reading of e is clearly ahead of every reading of
// another text.
bool clear(const Evaluation& e) {
  const std::size_t other = first_other(e);
  return other >= e.readings.size() ||
         e.readings[other].bits() - e.readings[0].bits() >= clear_bits;
}

// Reads the digest with every candidate. Returns 0, or the errno value of
// the failure of the in-memory files when there are no readings (EIO when
// the failure had none).
int evaluate_digest(Transcoder& transcoder, const Digest& digest,
                    Evaluation* out) {
  const std::string_view bytes(digest.bytes);
  Evaluation e;
  for (std::size_t size : window_sizes) {
    const bool all = bytes.size() <= size;
    e = evaluate(transcoder, bytes.substr(0, size), digest.to_end && all,
                 digest.from_start);
    if (e.readings.empty())
      return e.error != 0 ? e.error : EIO;
    if (all)
      break;
    const std::size_t other = first_other(e);
    bool alike = true;
    for (std::size_t i = 1; i < other && alike; ++i)
      alike = read_alike(e.readings[0].coding, e.readings[i].coding,
                         bytes.substr(size));
    if (alike && clear(e))
      break;
  }
  *out = std::move(e);
  return 0;
}

// Fills what the verdict says of its coding: the codings that read the same
// (over all of the part read: where the digest left seven-bit runs out, only
// codings that read those as ASCII), the runners-up, and the doubt.
void fill(const Evaluation& e, const Reading& best, const Digest& digest,
          Verdict* verdict) {
  verdict->coding = best.coding;
  verdict->chosen = ranked(best);
  verdict->same.clear();
  verdict->next.clear();
  for (const Reading& r : e.readings) {
    if (r.coding == best.coding)
      continue;
    if (same_text(r, best) &&
        (digest.all || (reads_ascii_as_itself(r.coding) &&
                        reads_ascii_as_itself(best.coding))))
      verdict->same.push_back(r.coding);
    else if (static_cast<int>(verdict->next.size()) < shown_runners_up)
      verdict->next.push_back(ranked(r));
  }
  weigh_doubt(e, best, nullptr, verdict);
}

// Whether reading r holds enough characters from U+0080 on for a claim of
// garbling: a wrong conversion of Russian text garbles its letters, and a
// few signs among English words (a copyright sign, a dash) are no such
// letters, however cheaply a chain turns them into some.
bool could_be_garbled(const Reading& r) {
  std::int32_t wide = 0;
  std::int32_t ascii_letters = 0;
  for (char16_t c : r.text) {
    if (c >= 0x80)
      ++wide;
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      ++ascii_letters;
  }
  return wide * garbled_share >= wide + ascii_letters;
}

// Decides on a digest that holds more than seven-bit text.
void decide(Transcoder& transcoder, const Evaluation& e, const Digest& digest,
            Verdict* verdict) {
  const Reading& best = e.readings[0];
  if (could_be_garbled(best) &&
      (looks_garbled(best) || !reads_as_russian(best))) {
    Repair repair = find_repair(transcoder, e);
    if (repair.steps > 0) {
      for (const Reading& r : e.readings) {
        if (r.coding == repair.source) {
          fill(e, r, digest, verdict);
          break;
        }
      }
      verdict->kind = Verdict::placed;
      verdict->repair = repair;
      // What a repair's chain gives is judged by its own rule.
      verdict->unclear.clear();
      return;
    }
  }
  // The Unicode forms read every language alike: text in one of them is
  // placed by its structure, whether or not it holds a Russian letter, and
  // well-formed UTF-8 rather than a cheaper reading that is no Russian text.
  const Reading* chosen = &best;
  if (!reads_as_russian(best)) {
    for (const Reading& r : e.readings) {
      if (r.coding == utf8_coding && placed_by_structure(r))
        chosen = &r;
    }
  }
  fill(e, *chosen, digest, verdict);
  bool fits = reads_as_russian(*chosen) || placed_by_structure(*chosen) ||
              (codings[chosen->coding].unicode && reads_as_text(*chosen));
  verdict->kind = fits ? Verdict::placed : Verdict::unknown;
  // The structure placed it over cheaper readings that are no Russian
  // text: what they cost is no doubt about it.
  if (!fits || chosen != &best) {
    verdict->unclear.clear();
    verdict->margin = 0;
  }
}

// The cost of the UTF-8 reading of all-ASCII bytes as Latin text, with what
// English does not write: bracket forms, signs inside words.
double latin_bits(const Reading& r) {
  return latin_text_bits(r.text) +
         foreign_form_bits * (count_bracket_forms(r.bytes) +
                              count_after_letters(r.bytes, koi7_signs));
}

// Places seven-bit text in a seven-bit coding when one reads it as Russian
// clearly better than it reads as Latin text, and as plain ASCII otherwise;
// returns false for plain ASCII.
bool place_seven_bit(const Evaluation& e, const Digest& digest,
                     Verdict* verdict) {
  const Reading* latin = nullptr;
  for (const Reading& r : e.readings) {
    if (r.coding == utf8_coding)
      latin = &r;
  }
  const double as_latin = latin != nullptr ? latin_bits(*latin) : 0;
  // How far the best seven-bit reading falls short of being placed.
  double shortfall = std::numeric_limits<double>::infinity();
  int short_of = -1;
  for (const Reading& r : e.readings) {
    if (!is_seven_bit_coding(r.coding) || !reads_as_russian(r) ||
        r.score.bits_per_character() >= seven_bit_ceiling)
      continue;
    const double gain = seven_bit_gain(as_latin, r);
    if (gain > 0) {
      fill(e, r, digest, verdict);
      verdict->kind = Verdict::placed;
      // The Latin reading is one of another text too, at the cost the rule
      // gives it.
      const Ranked as_ascii{utf8_coding, r.bits() + gain, 0};
      weigh_doubt(e, r, &as_ascii, verdict);
      return true;
    }
    if (-gain < shortfall) {
      shortfall = -gain;
      short_of = r.coding;
    }
  }
  if (latin != nullptr)
    fill(e, *latin, digest, verdict);
  verdict->kind = Verdict::ascii;
  verdict->unclear.clear();
  verdict->margin = 0;
  if (short_of >= 0) {
    verdict->margin = shortfall;
    if (shortfall < unclear_bits)
      verdict->unclear.push_back(short_of);
  }
  return false;
}

}  // namespace

double seven_bit_required_bits(int russian_letters) {
  if (russian_letters < seven_bit_min_letters)
    return std::numeric_limits<double>::infinity();
  return std::max(
      seven_bit_long_text_bits,
      seven_bit_short_text_bits - seven_bit_letter_bits * russian_letters);
}

double seven_bit_gain(double as_latin, const Reading& r) {
  return as_latin - r.bits() - seven_bit_required_bits(r.score.russian);
}

bool reads_as_seven_bit_text(std::string_view window) {
  std::size_t controls = 0;
  for (char c : window) {
    auto b = static_cast<unsigned char>(c);
    if (is_high_byte(b))
      return false;
    if (is_control_byte(b))
      ++controls;
  }
  return controls * control_share <= window.size();
}

void weigh_doubt(const Evaluation& e, const Reading& chosen, const Ranked* also,
                 Verdict* verdict) {
  verdict->unclear.clear();
  verdict->margin = 0;
  bool any = false;
  auto weigh = [&](int coding, double bits, bool words_differ) {
    const double gap = bits - chosen.bits();
    if (!any || gap < verdict->margin)
      verdict->margin = gap;
    any = true;
    if (gap < unclear_bits && words_differ &&
        std::find(verdict->unclear.begin(), verdict->unclear.end(), coding) ==
            verdict->unclear.end())
      verdict->unclear.push_back(coding);
  };
  // Well-formed Unicode is no accident of a byte table: a reading in one
  // that the structure places leaves no doubt beside readings it does not.
  const bool by_structure = placed_by_structure(chosen);
  for (const Reading& r : e.readings) {
    if (also != nullptr && reads_ascii_as_itself(r.coding))
      continue;
    if (r.coding != chosen.coding && !same_text(r, chosen) &&
        std::find(verdict->same.begin(), verdict->same.end(), r.coding) ==
            verdict->same.end())
      weigh(r.coding, r.bits(),
            (!by_structure || placed_by_structure(r)) &&
                (r.bits() - chosen.bits() >= unclear_bits ||
                 differ_in_letters(r.text, chosen.text)));
  }
  if (also != nullptr)
    weigh(also->coding, also->bits, true);
}

int detect(Transcoder& transcoder, int fd, Verdict* verdict) {
  *verdict = Verdict{};
  constexpr std::size_t window_size = window_sizes[std::size(window_sizes) - 1];
  Scanner scan(fd);
  if (int err = scan.read_start(window_size); err != 0)
    return err;
  if (scan.window().empty())
    return 0;
  Evaluation e;
  if (!reads_as_seven_bit_text(scan.window())) {
    // The stretches of the start that hold more than printable ASCII, and
    // when they are few and leave the verdict close, those further on.
    Gatherer gatherer([](unsigned char b) { return !is_printable_ascii(b); },
                      window_size);
    gatherer.add(scan.window());
    if (scan.whole())
      gatherer.finish();
    Digest digest = gatherer.digest();
    if (int err = evaluate_digest(transcoder, digest, &e); err != 0)
      return err;
    if (!scan.whole() && !gatherer.full() &&
        reads_ascii_as_itself(e.readings[0].coding) && !clear(e)) {
      if (int err = scan.read_on(&gatherer); err != 0)
        return err;
      digest = gatherer.digest();
      if (int err = evaluate_digest(transcoder, digest, &e); err != 0)
        return err;
    }
    decide(transcoder, e, digest, verdict);
    return 0;
  }
  Digest start;
  start.bytes = scan.window();
  start.from_start = true;
  start.to_end = scan.whole();
  start.all = true;
  if (int err = evaluate_digest(transcoder, start, &e); err != 0)
    return err;
  if (place_seven_bit(e, start, verdict))
    return 0;
  // Otherwise whatever comes later decides, if anything but ASCII does.
  Gatherer gatherer(is_high_byte, window_size);
  // The end of the start is the context of a stretch right after it.
  gatherer.add(scan.window());
  if (int err = scan.read_on(&gatherer); err != 0)
    return err;
  if (!gatherer.found())
    return 0;
  const Digest later = gatherer.digest();
  Evaluation f;
  if (int err = evaluate_digest(transcoder, later, &f); err != 0)
    return err;
  *verdict = Verdict{};
  decide(transcoder, f, later, verdict);
  return 0;
}

}  // namespace qirva::detect
