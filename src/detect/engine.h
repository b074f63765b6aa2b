#ifndef QIRVA_DETECT_ENGINE_H_
#define QIRVA_DETECT_ENGINE_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "detect/model.h"
#include "detect/transcode.h"
#include "detect/tuning.h"
#include "registry/registry.h"

namespace qirva::detect {

// The source codings, in the order that breaks a tie between codings that
// read a text the same way: the commoner coding first, by the registry's
// ranks.
inline std::span<const int> candidate_codings() {
  return source_codings_by_rank();
}
inline constexpr int utf8_coding = coding::utf8;

// One coding's reading of a window.
struct Reading {
  int coding = 0;
  std::string_view bytes;  // what the decoder read, within the window
  Text text;
  Score score;
  double structure_bits = 0;  // skipped, unmapped and ill-formed bytes
  // The bytes began with the byte-order mark of the coding's own form,
  // which bytes and text then leave out.
  bool bom = false;
  double bits() const { return score.bits + structure_bits; }
};

// The readings of one window by every candidate, cheapest first.
struct Evaluation {
  std::vector<Reading> readings;
  // The errno value of the last reading the in-memory files failed, or 0.
  int error = 0;
};

// Reads bytes with every candidate coding and ranks the readings. whole
// says the bytes run to the end of the file; otherwise a form cut at the end
// of the window is left out. at_start says they begin where the file does:
// a byte-order mark there counts, and no form is cut at their start.
Evaluation evaluate(Transcoder& transcoder, std::string_view bytes, bool whole,
                    bool at_start);

// The bracket forms of the KOI-7 based transliteration ("<sh>") in bytes.
int count_bracket_forms(std::string_view bytes);
// The bytes of signs that follow a letter or another of them, as "`" does
// for the soft sign in GOST's transliteration and "@[\]^_" do for letters
// in KOI-7.
int count_after_letters(std::string_view bytes, std::string_view signs);

// Whether reading r is text at all: few faults and few strange characters,
// at a cost per character that text has; and whether it is Russian text.
bool reads_as_text(const Reading& r);
bool reads_as_russian(const Reading& r);
// Whether reading r places the bytes by their structure alone, however short
// the text: UTF-8 without faults and with a multi-byte form, or a two-byte
// form without faults, few strange characters, and a Russian letter or the
// form's byte-order mark.
bool placed_by_structure(const Reading& r);

// The number of bytes of the byte-order mark of coding n's form at the start
// of bytes: EF BB BF for UTF-8, FF FE for UCS-2, FE FF for UTF-16BE; 0 when
// there is none, and for the other codings.
std::size_t bom_length(int n, std::string_view bytes);

// The faults of bytes as UTF-8, counted as a decoder that follows the
// Unicode standard's advice would write replacement characters: one for each
// byte that starts no form, and one for each start of a form that breaks off.
// A form cut off by the end of bytes counts unless cut_is_fine.
int ill_formed_utf8(std::string_view bytes, bool cut_is_fine);

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_ENGINE_H_
