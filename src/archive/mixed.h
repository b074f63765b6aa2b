#ifndef QIRVA_ARCHIVE_MIXED_H_
#define QIRVA_ARCHIVE_MIXED_H_

#include <cstddef>
#include <string_view>

namespace qirva::archive {

// A run of lines that reads as text in another coding than the file's.
struct OtherPart {
  bool found = false;
  std::size_t first_line = 0;  // counted from 1
  std::size_t last_line = 0;
  int coding = 0;  // the coding that reads it best
};

// Whether lines of bytes, which the file's verdict places in coding as a
// whole, read clearly better as Russian text in another coding that gives
// them another text: a file that mixes codings line by line, which one
// table would garble in part. The lines are judged in runs that hold
// enough bytes from 0x80 on to tell; plain ASCII lines say nothing. Files
// in a two-byte form, and seven-bit ones, have no such lines.
OtherPart find_other_coding(std::string_view bytes, int coding);

}  // namespace qirva::archive

#endif  // QIRVA_ARCHIVE_MIXED_H_
