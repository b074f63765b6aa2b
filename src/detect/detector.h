#ifndef QIRVA_DETECT_DETECTOR_H_
#define QIRVA_DETECT_DETECTOR_H_

#include <vector>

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
  std::vector<int> same;  // codings that read the window as the same text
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

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_DETECTOR_H_
