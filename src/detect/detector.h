#ifndef QIRVA_DETECT_DETECTOR_H_
#define QIRVA_DETECT_DETECTOR_H_

#include <string_view>
#include <vector>

#include "detect/engine.h"
#include "detect/repair.h"
#include "detect/transcode.h"

namespace qirva::detect {

// A runner-up reading, for -v.
struct Ranked {
  int coding = 0;
  double bits = 0;
  double bits_per_character = 0;
};

// What the detector says about one file.
struct Verdict {
  enum Kind {
    unknown,  // no coding reads it as Russian text
    ascii,    // all printable ASCII, and no seven-bit coding reads it
    placed,
  };
  Kind kind = unknown;
  int coding = 0;
  // Codings that read all of the part read as the same text.
  std::vector<int> same;
  // Codings whose readings give another text and come too close to the
  // chosen one's to call: the verdict is then unclear, and a conversion on
  // it is not to be trusted.
  std::vector<int> unclear;
  // Bits by which the best reading of another text costs more than the
  // chosen reading; 0 when there is none.
  double margin = 0;
  Repair repair;
  Ranked chosen;
  std::vector<Ranked> next;  // the best readings of other texts after it
};

// Places the file open on descriptor fd, reading only as much of it as the
// decision needs. Returns 0, or the errno value of what failed: a read of
// the file, or the in-memory files of every reading.
int detect(Transcoder& transcoder, int fd, Verdict* verdict);

// The rules of the decision, apart for the tests.

// Whether a window of a file's start is seven-bit text: no byte from 0x80
// on, and few control bytes (escape sequences, NUL, BEL); two-byte Unicode
// units, which write 00 or 04 in every other byte, are not.
bool reads_as_seven_bit_text(std::string_view window);

// The bits that a reading in a seven-bit coding of all-ASCII bytes must
// gain over the Latin one for the bytes to be placed there, for a reading
// of that many Russian letters: more for fewer letters, and infinity below a
// minimum of letters.
double seven_bit_required_bits(int russian_letters);
// What reading r gains beyond that over the bytes read as Latin text at a
// cost of as_latin bits: placed when positive.
double seven_bit_gain(double as_latin, const Reading& r);

// Fills verdict->margin and verdict->unclear for the reading chosen among
// those of e, the codings of verdict->same aside: every reading of another
// text that costs too little more than the chosen one is unclear, unless
// the two differ only in signs, not in letters. also, if given, stands for
// the readings of the codings that read ASCII as itself, at the cost the
// decision gave them: for all-ASCII bytes, the Latin reading.
void weigh_doubt(const Evaluation& e, const Reading& chosen, const Ranked* also,
                 Verdict* verdict);

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_DETECTOR_H_
