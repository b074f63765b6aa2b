#ifndef QIRVA_DETECT_REPAIR_H_
#define QIRVA_DETECT_REPAIR_H_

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

// Whether a reading shows the marks of an earlier wrong conversion: letters
// or signs that Russian text seldom holds, capitals inside small words, or a
// cost well above that of Russian text. Only such readings are searched.
bool looks_garbled(const Reading& reading);

// Searches the chains of one and two wrong conversions that the readings of
// the evaluation could have come through: UTF-8 read as a single-byte coding
// (once or twice) and saved as UTF-8, and a single-byte coding read as
// another and saved as UTF-8 or in a single-byte coding. A chain counts only
// when every step carries each character over and its end reads as Russian
// text clearly better than the garbled reading it starts from.
Repair find_repair(Transcoder& transcoder, const Evaluation& evaluation);

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_REPAIR_H_
