#ifndef QIRVA_DETECT_REPAIR_H_
#define QIRVA_DETECT_REPAIR_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "detect/engine.h"
#include "detect/transcode.h"

namespace qirva::detect {

// Translations for qirva that undo earlier wrong conversions: applied in
// order (qirva T1 FILE | qirva T2), they give the original text in UTF-8.
struct Repair {
  int source = 0;  // the coding the garbled file is read in: T1's source
  int steps = 0;   // 0: no repair found
  std::string translations[2];
};

// What a text holds for the claim that wrong conversions made it.
struct Evidence {
  // Characters and pairs that only a wrong conversion makes: signs inside
  // words or glued to letters and signs at once, letters that no Cyrillic
  // alphabet writes together, a word of another alphabet alone among
  // Russian ones, C1 controls, Latin and Greek letters against Cyrillic
  // ones, box pieces that join into no frame, a word that starts with a
  // hard or soft sign.
  std::int32_t marks = 0;
  // A capital right after a small letter of a word, and Cyrillic letters
  // against Latin ones: clean text has a few (acronyms, names).
  std::int32_t odd_case = 0;
  std::int32_t letters = 0;      // Russian letters
  std::int64_t letter_cost = 0;  // their letter triples, in the model's units
  std::int32_t rare = 0;         // characters Russian text seldom holds
};
Evidence weigh_evidence(const Text& text);

// Whether evidence e makes its text implausible as it stands: a mark, an
// odd case, or letters that cost far more than Russian letters do.
bool is_implausible(const Evidence& e);
// Whether the letters of e cost far more than Russian letters do.
bool letters_implausible(const Evidence& e);
// The marks and odd case of e, together.
std::int32_t marks_of(const Evidence& e);

// What the evidence proves of repaired, the end of a chain of conversions,
// against stands, the text as it stands. A proof needs repaired to hold no
// more marks than stands and to bring in no more rare characters than it
// takes marks and rare characters out; it rests on marks when it takes some
// out, and on letters alone when it only changes more than a letter or two,
// case aside, which then needs the model to gain much more.
enum class Proof { none, letters, marks };
Proof prove_repair(const Text& stands, const Text& repaired);

// Whether a reading is implausible as it stands: only such readings are
// searched for a repair.
bool looks_garbled(const Reading& reading);

// Searches the chains of one and two wrong conversions that the readings of
// the evaluation could have come through: UTF-8 read as a single-byte coding
// (once or twice) and saved as UTF-8, and a single-byte coding read as
// another and saved as UTF-8 or in a single-byte coding. A chain counts only
// when every step carries each character over, the evidence proves its end
// against the reading it starts from and the best reading, and its end reads
// as Russian text clearly better than the best reading.
Repair find_repair(Transcoder& transcoder, const Evaluation& evaluation);

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_REPAIR_H_
