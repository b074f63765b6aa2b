#ifndef QIRVA_DETECT_ENGINE_H_
#define QIRVA_DETECT_ENGINE_H_

#include <string>
#include <string_view>
#include <vector>

#include "detect/model.h"
#include "detect/transcode.h"
#include "registry/registry.h"

namespace qirva::detect {

// The source codings, in the order that breaks a tie between codings that
// read a text the same way: the commoner coding first.
inline constexpr int candidate_codings[] = {
    coding::utf8,         coding::cp1251,       coding::koi8r,
    coding::cp866,        coding::ucs2le,       coding::utf16be,
    coding::iso8859_5,    coding::mac_cyrillic, coding::modified_alternative,
    coding::alternative,  coding::main_dos,     coding::bulgarian,
    coding::koi8,         coding::koi7,         coding::translit_koi7,
    coding::translit_gost};
inline constexpr int utf8_coding = coding::utf8;

// One coding's reading of a window.
struct Reading {
  int coding = 0;
  std::string_view bytes;  // what the decoder read, within the window
  Text text;
  Score score;
  double structure_bits = 0;  // skipped, unmapped and ill-formed bytes
  double bits() const { return score.bits + structure_bits; }
};

// The readings of one window by every candidate, cheapest first.
struct Evaluation {
  std::vector<Reading> readings;
};

// Reads bytes with every candidate coding and ranks the readings. whole
// says the bytes run to the end of the file; otherwise a form cut at the end
// of the window is left out.
Evaluation evaluate(Transcoder& transcoder, std::string_view bytes, bool whole,
                    bool at_start);

// Whether reading r is Russian text at all.
bool reads_as_russian(const Reading& r);

// The faults of bytes as UTF-8, counted as a decoder that follows the
// Unicode standard's advice would write replacement characters: one for each
// byte that starts no form, and one for each start of a form that breaks off.
// A form cut off by the end of bytes counts unless cut_is_fine.
int ill_formed_utf8(std::string_view bytes, bool cut_is_fine);

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_ENGINE_H_
