#ifndef QIRVA_DETECT_SCAN_H_
#define QIRVA_DETECT_SCAN_H_

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace qirva::detect {

// The bytes of a file the detector looks at: a window of it, and whether
// the window holds the file to its end. Reading never keeps more than one
// window and one read block in memory.
class Scanner {
 public:
  explicit Scanner(int descriptor);

  // Reads the file's start, up to size bytes in all. Returns 0, or the
  // errno value of a failed read.
  int read_start(std::size_t size);
  // After a start of printable ASCII only: looks further on for the first
  // byte that is not, and makes the window a stretch around it of size
  // bytes where the file has them (starting on printable ASCII, at an even
  // offset; in a stream, the rest of the block it was read with too).
  // *found says whether there was one. Returns 0, or the errno value of a
  // failed read.
  int find_non_ascii(std::size_t size, bool* found);

  const std::string& window() const { return bytes; }
  // The window ends where the file ends.
  bool whole() const { return reaches_end; }
  // The window starts where the file starts.
  bool at_start() const { return start == 0; }

 private:
  // find_non_ascii in a regular file: it reads the first MiBs and, in a
  // file larger than that, samples blocks spread evenly over the rest.
  int find_in_file(std::size_t size, bool* found);
  // find_non_ascii in a stream, read on to the byte or to the end.
  int find_in_stream(std::size_t size, bool* found);
  // Reads until the window holds size bytes or the input ends.
  int read_more(std::size_t size);
  // Makes the window the stretch of the file around offset.
  int take_window_at(off_t offset, std::size_t size);

  int fd;
  bool regular = false;
  off_t file_size = 0;
  off_t start = 0;     // offset of the window's first byte
  off_t consumed = 0;  // bytes read from a stream so far
  bool reaches_end = false;
  std::string bytes;
};

// True for the bytes of plain text in ASCII: 20..7E, tab, line feed,
// carriage return and form feed.
bool is_printable_ascii(unsigned char b);
// The offset of the first byte of bytes that is not, or npos.
std::size_t first_non_ascii(const char* bytes, std::size_t size);

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_SCAN_H_
