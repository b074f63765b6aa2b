#include "detect/repair.h"

#include <algorithm>
#include <array>

#include "detect/detect_stats.h"
#include "registry/registry.h"

namespace qirva::detect {

namespace {

// The readings a search starts from: every reading of a text of its own
// without faults, one at most for each candidate.
constexpr std::size_t searched_readings = coding_count;
// A sign that costs this many bits within its class is rare in Russian
// text; one character in rare_sign_share of them is the mark of a wrong
// conversion.
constexpr int rare_sign_bits = 10;
constexpr std::int32_t rare_sign_share = 100;
// So many letters changed only in case make a change of case, not a repair.
constexpr std::size_t case_changes = 8;
// How much cheaper the repaired text must be than the best reading of the
// bytes as they stand: a share of that reading's cost, and some bits besides.
// A chain of two wrong conversions is less likely than one, and there are
// many more of them to choose from: it must gain more.
constexpr double required_share = 0.005;
constexpr double required_bits[] = {10, 10};

std::string translation(int source, int result) {
  return {coding_letter(source), coding_letter(result)};
}

bool has_multibyte_form(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char b) { return (b & 0x80) != 0; });
}

// The end of a chain, for comparing chains.
struct Chain {
  Repair repair;
  Score score;
  Text end;
  bool found = false;
};

// A Russian letter in small letters, anything else as it is.
char16_t small_letter(char16_t c) {
  if (c >= 0x0410 && c <= 0x042F)
    return static_cast<char16_t>(c + 0x20);
  return c == 0x0401 ? char16_t{0x0451} : c;  // capital yo
}

bool is_russian_capital(char16_t c) {
  return (c >= 0x0410 && c <= 0x042F) || c == 0x0401;
}

bool is_russian_small(char16_t c) {
  return (c >= 0x0430 && c <= 0x044F) || c == 0x0451;
}

// Whether b[i] starts a word of small letters with a capital where a holds
// a character that is no capital, the word going on in capitals: a, a text
// in capitals, is then small letters garbled whose capitals came out as a
// small letter, another Cyrillic letter or a rare sign before the rest of
// the word. Clean text in capitals has none of these: a common sign before
// a word (an opening quote) does not count, nor a sign before a short run
// of capitals such as a unit after a degree sign.
bool capital_restored(const Text& a, const Text& b, std::size_t i) {
  constexpr std::size_t word_goes_on = 2;
  if (i + word_goes_on >= b.size() || !is_russian_capital(b[i]) ||
      is_russian_capital(a[i]))
    return false;
  for (std::size_t j = i + 1; j <= i + word_goes_on; ++j) {
    if (!is_russian_small(b[j]) || !is_russian_capital(a[j]))
      return false;
  }
  const int k = character_class(a[i]) & ~detect_capital;
  return k < detect_space || k == detect_other_cyrillic ||
         pick_cost(a[i]) >= rare_sign_bits * detect_cost_scale;
}

// Whether b is a mostly in other case: many letters that differ only in
// case, and few other differences beside them, none of which gives back a
// capital that a's capitals had lost.
bool mostly_case_changes(const Text& a, const Text& b) {
  if (a.size() != b.size())
    return false;
  std::size_t case_only = 0;
  std::size_t other = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i])
      continue;
    if (small_letter(a[i]) == small_letter(b[i]))
      ++case_only;
    else if (capital_restored(a, b, i))
      return false;
    else
      ++other;
  }
  return case_only >= case_changes && other * 10 <= case_only;
}

// The single-byte codings, commoner first as among the candidates: the
// steps a chain is made of. Of two ends that cost the same the first found
// stays.
class SingleByteCodings {
 public:
  SingleByteCodings() {
    for (int n : candidate_codings()) {
      if (codings[n].family == Family::single_byte)
        members[count++] = n;
    }
  }
  const int* begin() const { return members.data(); }
  const int* end() const { return members.data() + count; }

 private:
  std::array<int, coding_count> members{};
  std::size_t count = 0;
};

class Search {
 public:
  explicit Search(Transcoder& coder) : transcoder(coder) {}

  // Tries every chain from reading r; keeps the cheapest end in best.
  void from(const Reading& r, Chain* best);

 private:
  // Encodes text in coding n; false if that loses a character.
  bool encode(int n, const Text& text, std::string* bytes);
  // Reads bytes as UTF-8; false if they are not well formed UTF-8 with at
  // least one multi-byte form.
  bool read_utf8(std::string_view bytes, Text* text);
  // Reads bytes in single-byte coding n; false if a byte stands for nothing.
  bool read_single(int n, std::string_view bytes, Text* text);
  void offer(const Repair& repair, const Text& end, Chain* best);

  Transcoder& transcoder;
  const SingleByteCodings single_byte_codings;
};

bool Search::encode(int n, const Text& text, std::string* bytes) {
  bool lossless = false;
  return transcoder.encode(n, text, bytes, &lossless) == 0 && lossless;
}

bool Search::read_utf8(std::string_view bytes, Text* text) {
  // The window may have cut the last form of the garbled text, and so the
  // last form of what it stood for.
  if (!has_multibyte_form(bytes) || ill_formed_utf8(bytes, true) != 0)
    return false;
  DecodeFaults faults;
  return transcoder.decode(utf8_coding, bytes, text, &faults) == 0 &&
         faults.skipped == 0;
}

bool Search::read_single(int n, std::string_view bytes, Text* text) {
  DecodeFaults faults;
  return transcoder.decode(n, bytes, text, &faults) == 0 &&
         faults.unmapped == 0;
}

void Search::offer(const Repair& repair, const Text& end, Chain* best) {
  Score score = score_text(end);
  if (!best->found || score.bits < best->score.bits) {
    best->repair = repair;
    best->score = score;
    best->end = end;
    best->found = true;
  }
}

void Search::from(const Reading& reading, Chain* best) {
  const int source = reading.coding;
  std::string once;
  std::string twice;
  Text read;
  Text reread;
  for (int y : single_byte_codings) {
    // A first step that gives the bytes back is no conversion: what follows
    // it is only another reading of the file.
    if (y == source || !encode(y, reading.text, &once) || once == reading.bytes)
      continue;
    Repair r;
    r.source = source;
    r.translations[0] = translation(source, y);
    // UTF-8 read as coding y: saving the reading in y gives the UTF-8 back.
    if (read_utf8(once, &read)) {
      r.steps = 1;
      offer(r, read, best);
      // UTF-8 read as y, saved as UTF-8, and that read as y2 in turn.
      for (int y2 : single_byte_codings) {
        if (encode(y2, read, &twice) && read_utf8(twice, &reread)) {
          r.steps = 2;
          r.translations[1] = translation(utf8_coding, y2);
          offer(r, reread, best);
        }
      }
    }
    // Coding z read as y: the bytes of the reading in y are z's.
    for (int z : single_byte_codings) {
      if (z != y && read_single(z, once, &read)) {
        r.steps = 2;
        r.translations[1] = translation(z, utf8_coding);
        offer(r, read, best);
      }
    }
  }
}

}  // namespace

bool looks_garbled(const Reading& reading) {
  const Score& s = reading.score;
  if (s.strange > 0 || s.odd_case > 0 || s.bits_per_character() > 4.5)
    return true;
  std::int32_t rare = 0;
  const Text& text = reading.text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    int k = character_class(c) & ~detect_capital;
    if ((k == detect_latin && c >= 0x80) || k == detect_other_cyrillic)
      return true;
    if (pick_cost(c) < rare_sign_bits * detect_cost_scale)
      continue;
    // A rare sign between two Russian letters stands for a letter.
    if (i > 0 && i + 1 < text.size() &&
        (character_class(text[i - 1]) & ~detect_capital) < detect_space &&
        (character_class(text[i + 1]) & ~detect_capital) < detect_space)
      return true;
    ++rare;
  }
  return rare * rare_sign_share >= s.characters;
}

Repair find_repair(Transcoder& transcoder, const Evaluation& evaluation) {
  if (evaluation.readings.empty())
    return Repair{};
  const double as_they_stand = evaluation.readings[0].bits();
  Chain best;
  std::size_t searched = 0;
  const Text* searched_texts[searched_readings] = {};
  for (const Reading& r : evaluation.readings) {
    if (searched == searched_readings)
      break;
    if (r.structure_bits > 0)
      continue;
    if (std::find_if(searched_texts, searched_texts + searched,
                     [&](const Text* t) { return *t == r.text; }) !=
        searched_texts + searched)
      continue;
    searched_texts[searched++] = &r.text;
    if (!looks_garbled(r))
      continue;
    Search search(transcoder);
    search.from(r, &best);
  }
  if (!best.found)
    return Repair{};
  // A text in capitals reads in some coding as the same text in small
  // letters garbled, byte for byte: a repair that mostly changes the case of
  // a reading whose case is sound is no repair.
  for (const Reading& r : evaluation.readings) {
    if (r.score.odd_case == 0 && mostly_case_changes(r.text, best.end))
      return Repair{};
  }
  Reading repaired;
  repaired.score = best.score;
  if (!reads_as_russian(repaired) ||
      best.score.bits > as_they_stand * (1 - required_share) -
                            required_bits[best.repair.steps - 1])
    return Repair{};
  return best.repair;
}

}  // namespace qirva::detect
