#include "detect/detector.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string_view>
#include <utility>

#include "detect/engine.h"
#include "detect/scan.h"
#include "registry/registry.h"

namespace qirva::detect {

namespace {

// The first look takes a short prefix; when the best two readings of
// different texts are closer than clear_bits, a longer one decides.
constexpr std::size_t window_sizes[] = {2048, 16384, 65536};
constexpr double clear_bits = 40;
constexpr int shown_runners_up = 4;
constexpr int seven_bit_codings[] = {coding::koi7, coding::translit_koi7,
                                     coding::translit_gost};
// How much cheaper than as Latin text, and how cheap a character at most, an
// all-ASCII text must read in a seven-bit coding to be placed there.
constexpr double seven_bit_margin = -8;
constexpr double seven_bit_ceiling = 8;
// The signs that stand for letters in KOI-7 (and the grave accent of GOST's
// transliteration): inside a word, they are not English.
constexpr std::string_view koi7_signs = "@[\\]^_`";

Ranked ranked(const Reading& r) {
  return {r.coding, r.bits(), r.score.bits_per_character()};
}

// The index of the first reading after the best whose text differs from it.
std::size_t first_other(const Evaluation& e) {
  std::size_t i = 1;
  while (i < e.readings.size() && e.readings[i].text == e.readings[0].text &&
         e.readings[i].bits() == e.readings[0].bits())
    ++i;
  return i;
}

// Reads the window with every candidate. Returns 0, or the errno value of
// the failure of the in-memory files when there are no readings (EIO when
// the failure had none).
int evaluate_window(Transcoder& transcoder, const Scanner& scan,
                    Evaluation* out) {
  const std::string& window = scan.window();
  Evaluation e;
  for (std::size_t size : window_sizes) {
    bool whole = scan.whole() && window.size() <= size;
    std::string_view view(window);
    e = evaluate(transcoder, view.substr(0, size), whole, scan.at_start());
    if (e.readings.empty())
      return e.error != 0 ? e.error : EIO;
    std::size_t other = first_other(e);
    if (whole || window.size() <= size || other >= e.readings.size() ||
        e.readings[other].bits() - e.readings[0].bits() >= clear_bits)
      break;
  }
  *out = std::move(e);
  return 0;
}

void fill(const Evaluation& e, const Reading& best, Verdict* verdict) {
  verdict->coding = best.coding;
  verdict->chosen = ranked(best);
  verdict->same.clear();
  verdict->next.clear();
  for (const Reading& r : e.readings) {
    if (r.coding == best.coding)
      continue;
    if (r.text == best.text && r.bits() == best.bits())
      verdict->same.push_back(r.coding);
    else if (static_cast<int>(verdict->next.size()) < shown_runners_up)
      verdict->next.push_back(ranked(r));
  }
}

// Decides on a window that holds more than printable ASCII.
void decide(Transcoder& transcoder, const Evaluation& e, Verdict* verdict) {
  const Reading& best = e.readings[0];
  if (looks_garbled(best) || !reads_as_russian(best)) {
    Repair repair = find_repair(transcoder, e);
    if (repair.steps > 0) {
      for (const Reading& r : e.readings) {
        if (r.coding == repair.source) {
          fill(e, r, verdict);
          break;
        }
      }
      verdict->kind = Verdict::placed;
      verdict->repair = repair;
      return;
    }
  }
  fill(e, best, verdict);
  // The Unicode forms read every language alike: text in one of them is
  // placed by its structure, whether or not it holds a Russian letter.
  bool fits = reads_as_russian(best) ||
              (codings[best.coding].unicode && reads_as_text(best));
  verdict->kind = fits ? Verdict::placed : Verdict::unknown;
}

}  // namespace

int detect(Transcoder& transcoder, int fd, Verdict* verdict) {
  *verdict = Verdict{};
  Scanner scan(fd);
  if (int err = scan.read_start(window_sizes[std::size(window_sizes) - 1]);
      err != 0)
    return err;
  if (scan.window().empty())
    return 0;
  Evaluation e;
  if (int err = evaluate_window(transcoder, scan, &e); err != 0)
    return err;
  if (first_non_ascii(scan.window().data(), scan.window().size()) !=
      std::string::npos) {
    decide(transcoder, e, verdict);
    return 0;
  }
  // Printable ASCII: a seven-bit coding, if one reads it as Russian, and
  // better than the text reads as Latin letters.
  double as_latin = 0;
  for (const Reading& r : e.readings) {
    if (r.coding != utf8_coding)
      continue;
    // What English does not write: bracket forms, signs inside words.
    as_latin = latin_text_bits(r.text) +
               foreign_form_bits * (count_bracket_forms(r.bytes) +
                                    count_after_letters(r.bytes, koi7_signs));
  }
  for (const Reading& r : e.readings) {
    bool seven_bit =
        std::find(std::begin(seven_bit_codings), std::end(seven_bit_codings),
                  r.coding) != std::end(seven_bit_codings);
    if (seven_bit && reads_as_russian(r) &&
        r.bits() + seven_bit_margin < as_latin &&
        r.score.bits_per_character() < seven_bit_ceiling) {
      fill(e, r, verdict);
      verdict->kind = Verdict::placed;
      return 0;
    }
  }
  // Otherwise whatever comes later decides, if anything but ASCII does.
  bool found = false;
  if (int err = scan.find_non_ascii(window_sizes[std::size(window_sizes) - 1],
                                    &found);
      err != 0)
    return err;
  if (found) {
    Evaluation later;
    if (int err = evaluate_window(transcoder, scan, &later); err != 0)
      return err;
    decide(transcoder, later, verdict);
    return 0;
  }
  for (const Reading& r : e.readings) {
    if (r.coding == utf8_coding)
      fill(e, r, verdict);
  }
  verdict->kind = Verdict::ascii;
  return 0;
}

}  // namespace qirva::detect
