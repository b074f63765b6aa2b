#ifndef QIRVA_DETECT_QUICK_H_
#define QIRVA_DETECT_QUICK_H_

#include <string>
#include <string_view>

#include "detect/engine.h"
#include "detect/repair.h"
#include "detect/transcode.h"

namespace qirva::detect {

// Readings made from the code tables rather than by the coders: a file is
// judged line by line, in many short runs, where the coders' set-up would
// cost more than the reading. Only the codings with lines are read so:
// UTF-8 and the single-byte codings, which read ASCII as itself.
bool has_lines(int coding);

// Appends bytes read in coding n to *text; returns the number of faults: the
// bytes that stand for no character in a single-byte coding (which read as
// "?", as the decoder writes them), and in UTF-8
// one a byte that starts no form or a form that breaks off, as the Unicode
// standard's advice counts replacement characters (a form beyond the 16-bit
// characters of the text counts as one).
int quick_decode(int n, std::string_view bytes, Text* text);
// Appends text written in coding n to *bytes; returns the number of
// characters the coding has no place for, which are left out.
int quick_encode(int n, const Text& text, std::string* bytes);

// Appends bytes read through a repair's chain to *text, as
// quick_repaired_reading reads them; returns the faults. scratch holds the
// bytes between the steps.
int quick_repaired_decode(const Repair& repair, std::string_view bytes,
                          Text* text, std::string* scratch);

// The most bytes of a start of bytes, at most size, that cut no UTF-8 form.
std::size_t whole_forms(std::string_view bytes, std::size_t size);

// Reads bytes in coding n as the model weighs them, the faults at the
// detector's price. Scoring stops once the cost passes limit.
Reading quick_reading(int n, std::string_view bytes, double limit = 1e300);

// Reads bytes through a repair's chain: in its source coding, and then
// each translation written and read again, as the chain undoes the wrong
// conversions. Characters a step has no place for count as faults.
Reading quick_repaired_reading(const Repair& repair, std::string_view bytes,
                               double limit = 1e300);

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_QUICK_H_
