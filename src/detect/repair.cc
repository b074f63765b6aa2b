#include "detect/repair.h"

#include <algorithm>

#include "data/detect_stats.h"
#include "detect/registry_use.h"

namespace qirva::detect {

namespace {

// The single-byte codings, commoner first: the steps a chain is made of.
constexpr int single_byte_codings[] = {5, 2, 3, 4, 6, 7, 8, 9, 10, 11};
// The readings a search starts from, and the characters of each it tries
// chains on before it checks the best chain on the whole reading.
constexpr std::size_t searched_readings = 4;
constexpr std::size_t trial_characters = 768;
// How much cheaper the repaired text must be than the garbled one: a share
// of the garbled text's cost, and some bits besides.
constexpr double required_share = 0.15;
constexpr double required_bits = 12;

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
  bool found = false;
};

class Search {
 public:
  Search(Transcoder& coder, bool cut) : transcoder(coder), cut_text(cut) {}

  // Tries every chain from text, read in coding source; keeps the cheapest
  // end in best.
  void from(int source, const Text& text, Chain* best);
  // Runs the chain's steps on text again; false if a step loses a character
  // or a stretch of UTF-8 breaks the rules.
  bool replay(const Repair& repair, const Text& text, Score* score);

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
  bool cut_text;
};

bool Search::encode(int n, const Text& text, std::string* bytes) {
  bool lossless = false;
  return transcoder.encode(n, text, bytes, &lossless) && lossless;
}

bool Search::read_utf8(std::string_view bytes, Text* text) {
  if (!has_multibyte_form(bytes) || ill_formed_utf8(bytes, cut_text) != 0)
    return false;
  DecodeFaults faults;
  return transcoder.decode(utf8_coding, bytes, text, &faults) &&
         faults.skipped == 0;
}

bool Search::read_single(int n, std::string_view bytes, Text* text) {
  DecodeFaults faults;
  return transcoder.decode(n, bytes, text, &faults) && faults.unmapped == 0;
}

void Search::offer(const Repair& repair, const Text& end, Chain* best) {
  Score score = score_text(end);
  if (!best->found || score.bits < best->score.bits) {
    best->repair = repair;
    best->score = score;
    best->found = true;
  }
}

void Search::from(int source, const Text& text, Chain* best) {
  std::string once;
  std::string twice;
  Text read;
  Text reread;
  for (int y : single_byte_codings) {
    if (y == source || !encode(y, text, &once))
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

bool Search::replay(const Repair& repair, const Text& text, Score* score) {
  std::string bytes;
  Text end;
  auto number = [](char letter) { return coding_of_letter(letter); };
  if (!encode(number(repair.translations[0][1]), text, &bytes))
    return false;
  if (repair.steps == 1)
    return read_utf8(bytes, &end) && (*score = score_text(end), true);
  const std::string& second = repair.translations[1];
  if (number(second[0]) == utf8_coding) {
    Text middle;
    std::string again;
    if (!read_utf8(bytes, &middle) || !encode(number(second[1]), middle, &again))
      return false;
    if (!read_utf8(again, &end))
      return false;
  } else if (!read_single(number(second[0]), bytes, &end)) {
    return false;
  }
  *score = score_text(end);
  return true;
}

}  // namespace

bool looks_garbled(const Reading& reading) {
  const Score& s = reading.score;
  if (s.strange > 0 || s.odd_case > 0 || s.bits_per_character() > 4.5)
    return true;
  return std::any_of(reading.text.begin(), reading.text.end(), [](char16_t c) {
    int k = character_class(c) & ~detect_capital;
    return (k == detect_latin && c >= 0x80) || k == detect_other_cyrillic;
  });
}

Repair find_repair(Transcoder& transcoder, const Evaluation& evaluation) {
  Chain best;
  std::size_t searched = 0;
  const Text* searched_texts[searched_readings] = {};
  const Reading* start = nullptr;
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
    bool cut = r.text.size() > trial_characters;
    Search search(transcoder, true);
    Chain chain;
    search.from(r.coding,
                cut ? r.text.substr(0, trial_characters) : r.text, &chain);
    if (!chain.found)
      continue;
    // The garbled reading's cost over the same characters.
    Score garbled = score_text(cut ? r.text.substr(0, trial_characters) : r.text);
    if (chain.score.bits >
        garbled.bits * (1 - required_share) - required_bits)
      continue;
    if (!best.found || chain.score.bits < best.score.bits) {
      best = chain;
      start = &r;
    }
  }
  if (!best.found)
    return Repair{};
  // The chain must hold on the whole reading, not only its start.
  Search whole(transcoder, true);
  Score end;
  if (!whole.replay(best.repair, start->text, &end))
    return Repair{};
  const Reading& r = *start;
  Reading repaired;
  repaired.score = end;
  if (!reads_as_russian(repaired) ||
      end.bits > r.score.bits * (1 - required_share) - required_bits)
    return Repair{};
  return best.repair;
}

}  // namespace qirva::detect
