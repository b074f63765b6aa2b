#ifndef QIRVA_ARCHIVE_PIECES_H_
#define QIRVA_ARCHIVE_PIECES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/mixed.h"
#include "archive/plan.h"

namespace qirva::archive {

// Files bigger than this are converted a piece at a time: at most this
// many bytes of whole lines each, so that memory stays the same whatever
// the size of the file.
inline constexpr std::size_t piece_bytes = 4 << 20;

// Whether a file in this coding (or read through this chain) can be cut
// into pieces at its line ends, each converted on its own as the whole
// would be: every coding but the seven-bit ones, whose forms span letters.
bool converts_in_pieces(const detect::Verdict& verdict);

// What converting a file in pieces found.
struct PiecesMade {
  Made first_fault;        // status exact when every piece was
  bool long_line = false;  // a line longer than a piece: not cut
  int err = 0;             // a failed read or write
  // Of a mixed file: the bytes of text each part wrote, in order.
  std::vector<std::int64_t> part_units;
};

// Converts the file open on fd (size bytes) in pieces of whole lines: each
// is checked as make_conversion checks a whole file; its result is appended to
// result_fd and its text (UCS-2LE) to text_fd, where those are not -1. Stops at
// the first piece that is not exact. A mixed file is converted a part at a
// time, each part in pieces with its own verdict.
PiecesMade convert_in_pieces(detect::Transcoder& transcoder, int fd,
                             std::int64_t size, const detect::Verdict& verdict,
                             const Target& to, int result_fd, int text_fd);

// Writes the source's bytes again into fd, from its start, from the text
// in text_fd (UCS-2LE), a piece at a time; for a mixed file, the text of
// each part (part_units bytes of it, from convert_in_pieces) with the
// part's verdict. Returns 0, or the error.
int rebuild_source(detect::Transcoder& transcoder, int text_fd,
                   const detect::Verdict& verdict,
                   const std::vector<std::int64_t>& part_units, int fd);

// Copies all of from into to from its start; returns 0, or the error.
int copy_contents(int from, int to);
// Whether the two files hold the same bytes: 0, platform::io_error() when
// not, or the error of a read.
int compare_contents(int a, int b);

}  // namespace qirva::archive

#endif  // QIRVA_ARCHIVE_PIECES_H_
