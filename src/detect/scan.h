#ifndef QIRVA_DETECT_SCAN_H_
#define QIRVA_DETECT_SCAN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qirva::detect {

// The bytes a verdict rests on: the stretches of the part of a file that
// was read that tell the codings apart, in file order.
struct Digest {
  std::string bytes;
  bool from_start = false;  // they begin where the file begins
  bool to_end = false;      // they end where the file ends
  bool all = false;         // they are all of the part read, none left out
};

// Gathers a digest from bytes added in file order: it keeps the bytes that
// tell codings apart (those that interesting picks out) and the runs of
// other bytes between them, but of a run longer than long_run it keeps only
// up to context_bytes at either end, whole lines (or words) of it. So a
// verdict on an English preface and a Russian tail rests on the Russian
// text, and memory stays bounded by the limit given.
class Gatherer {
 public:
  // Picks out the bytes of interest.
  using Filter = bool (*)(unsigned char);
  // A run of other bytes as long as a few lines of prose is no part of the
  // text that tells codings apart; a line at most of it either side is kept
  // as the context of what is (in bytes).
  static constexpr std::size_t long_run = 512;
  static constexpr std::size_t context_bytes = 80;

  Gatherer(Filter interesting, std::size_t limit);

  // Adds the next bytes of the file, until the digest is full.
  void add(std::string_view bytes);
  // Says that bytes of the file are left out before the next add: the run
  // in hand ends here.
  void gap();
  // Says that the file ends after the bytes added.
  void finish();

  // The digest holds limit bytes or more: adding more does nothing.
  bool full() const { return out.size() >= limit; }
  // Some byte of interest has been added.
  bool found() const { return any; }
  Digest digest() const;

 private:
  void add_run(std::string_view bytes);
  void end_run();

  std::array<bool, 256> interesting{};  // the filter's answer for each byte
  std::size_t limit;
  std::string out;
  std::string run;            // the other bytes since the last one of interest
  bool seen = false;          // a byte of interest since the last gap
  bool any = false;           // one at all
  bool eliding = false;       // the run in hand is too long to keep whole
  bool dropped = false;       // bytes added or skipped are not in the digest
  bool ended = false;         // finish() with the last bytes kept
  bool lead_dropped = false;  // bytes before the first one kept are not
};

// True for the bytes of plain text in ASCII: 20..7E, tab, line feed,
// carriage return and form feed.
bool is_printable_ascii(unsigned char b);
// The offset of the first byte of bytes that is not, or npos.
std::size_t first_non_ascii(const char* bytes, std::size_t size);
// True for the bytes from 0x80 on.
bool is_high_byte(unsigned char b);
// True for the bytes below 0x80 that are not printable ASCII: controls.
bool is_control_byte(unsigned char b);

// The bytes of a file the detector looks at: the window of its start, and
// whether it holds the file to its end. Reading never keeps more than the
// window, one read block and the digest in memory.
class Scanner {
 public:
  explicit Scanner(int descriptor);

  // Reads the file's start, up to size bytes in all. Returns 0, or the
  // errno value of a failed read.
  int read_start(std::size_t size);
  // Reads on past the window and adds what follows to gatherer, which holds
  // the window already, until it is full: a regular file in full for its
  // first MiBs and then in blocks sampled evenly over the rest, a stream to
  // its end or for some MiBs past the first byte of interest. Returns 0, or
  // the errno value of a failed read.
  int read_on(Gatherer* gatherer);

  const std::string& window() const { return bytes; }
  // The window ends where the file ends.
  bool whole() const { return reaches_end; }

 private:
  // read_on in a regular file, and in a stream.
  int read_on_in_file(Gatherer* gatherer);
  int read_on_in_stream(Gatherer* gatherer);
  // Reads until the window holds size bytes or the input ends.
  int read_more(std::size_t size);

  int fd;
  bool regular = false;
  std::int64_t file_size = 0;
  std::int64_t consumed = 0;  // bytes read from a stream so far
  bool reaches_end = false;
  std::string bytes;
};

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_SCAN_H_
