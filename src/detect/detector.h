#ifndef QIRVA_DETECT_DETECTOR_H_
#define QIRVA_DETECT_DETECTOR_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "detect/engine.h"
#include "detect/parts.h"
#include "detect/repair.h"
#include "detect/transcode.h"

namespace qirva::detect {

// A runner-up reading, for -v.
struct Ranked {
  int coding = 0;
  double bits = 0;
  double bits_per_character = 0;
};

struct Part;

// What the detector says about one file.
struct Verdict {
  enum Kind {
    unknown,  // no coding reads it as Russian text
    ascii,    // all printable ASCII, and no seven-bit coding reads it
    placed,
    mixed,  // runs of its lines are in different codings: see parts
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
  // Of a mixed file: its parts in file order, each placed on its own, the
  // first part's coding in coding.
  std::vector<Part> parts;
};

// A run of whole lines of a mixed file, in one coding.
struct Part {
  std::int64_t first_line = 1;  // counted from 1
  std::int64_t last_line = 1;
  std::int64_t offset = 0;  // of its first byte
  std::int64_t length = 0;
  Verdict verdict;  // placed, or unknown
};

// Places the file open on descriptor fd, reading only as much of it as the
// decision needs; then, unless whole_file is set, reads the file again for
// parts in other codings (find_parts). Returns 0, or the errno value of
// what failed: a read of the file, or the in-memory files of every reading.
int detect(Transcoder& transcoder, int fd, Verdict* verdict,
           bool whole_file = false);

// The rules of the decision, apart for the tests.

// Whether two texts differ in a letter: a choice between readings that
// differ only in signs (an arrow or a division sign) changes no word.
bool differ_in_letters(const Text& a, const Text& b);
// Whether two texts of one length differ in one character and at most in
// most, each a Cyrillic letter in one of them, standing alone (no letter
// next to it in either text).
bool differ_in_lone_letters(const Text& a, const Text& b, std::size_t most);
// Whether a reading of other words at other_bits comes too close to the
// chosen one at chosen_bits for a verdict: within unclear_bits, or within
// few_characters_bits when it differs in a lone letter or two and is no
// less plausible.
bool reads_close(const Text& chosen, double chosen_bits, const Text& other,
                 double other_bits);

// Places a part of a file, bytes at offset: as a file is placed, on the
// stretches that hold more than printable ASCII.
int place_part(Transcoder& transcoder, std::string_view bytes,
               std::int64_t offset, bool to_end, Verdict* verdict);

// Looks for parts in other codings in a file whose verdict is in a coding
// with lines, or none: when the file's lines read best in more than one way
// and each run reads clearly apart from its neighbours, the verdict becomes
// mixed, with its parts. Returns 0, or the errno value of a failed read.
int find_parts(Transcoder& transcoder, const FileBytes& file, Verdict* verdict);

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
