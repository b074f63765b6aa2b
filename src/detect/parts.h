#ifndef QIRVA_DETECT_PARTS_H_
#define QIRVA_DETECT_PARTS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "detect/engine.h"
#include "detect/repair.h"
#include "detect/transcode.h"

namespace qirva::detect {

// How a run of lines is read: in a coding with lines, or through a repair's
// chain when the run was garbled by wrong conversions.
struct Reader {
  int coding = 0;
  Repair repair;  // steps 0 for none
};

// A run of whole lines that one reader reads best.
struct Run {
  std::int64_t first_line = 1;  // counted from 1
  std::int64_t last_line = 1;
  std::int64_t offset = 0;  // of its first byte in the file
  std::int64_t length = 0;
  int reader = 0;  // index into the readers
};

// Splits a file into runs of lines, each read in one way: the path over
// the file's lines, one reader a line, that costs least when each line costs
// what its reading costs and each change of reader costs change_bits. Lines
// of ASCII alone cost every reader the same, so they never decide: those
// between two runs go with the run after them. A reader whose reading of a
// line's start costs far more than the best reader's is taken to lose the
// line without reading the rest. The file's bytes come in order, in pieces of
// any size; memory holds a line (at most long_line bytes of it) and the runs
// of the paths still open, not the file.
class Segmenter {
 public:
  // A line longer than this is read a piece at a time, without a change
  // of reader inside it.
  static constexpr std::size_t long_line = 1 << 16;

  Segmenter(std::vector<Reader> readers, double change_bits);
  ~Segmenter();
  Segmenter(const Segmenter&) = delete;
  Segmenter& operator=(const Segmenter&) = delete;

  void add(std::string_view bytes);
  void finish();

  // The runs of the best path, in file order; after finish.
  std::vector<Run> runs() const;

  // Called with each run of lines that holds enough bytes from 0x80 on to be
  // judged alone, the index of the reader whose path is best so far, and
  // about what the best reader of each line made its characters cost, in
  // bits a character (from its start, where that decided the line).
  using RunHook = void (*)(void* context, std::string_view lines, int reader,
                           double bits_per_character);
  void set_run_hook(RunHook hook, void* context, std::size_t high_bytes);

 private:
  struct Node;
  // Takes a line, or a piece of one, that holds bytes from 0x80 on.
  void line(std::string_view bytes, bool continued);
  void flush(bool at_end);
  // The cost of bytes with reader k, read into texts_[k]; scoring stops
  // once it passes limit. With alike, a reader that read the same text in
  // full already gives its cost.
  double read_line(std::size_t k, std::string_view bytes, double limit,
                   bool alike);

  // The start of a line read first by the readers other than the best, and
  // how many bits more than the best's start theirs may cost and still be
  // read in full.
  static constexpr std::size_t line_start_bytes = 32;
  static constexpr double start_slack_bits = 40;

  std::vector<Reader> readers_;
  double switch_bits_;
  std::vector<double> cost_;  // of the best path ending in each reader
  std::vector<std::int64_t> start_line_;
  std::vector<std::int64_t> start_offset_;
  std::vector<std::shared_ptr<const Node>> history_;  // its runs before
  // What each reader made of the line in hand, and its cost.
  std::vector<Text> texts_;
  std::vector<int> faults_;
  std::vector<double> bits_;
  std::vector<bool> complete_;   // the cost is whole, not stopped at a limit
  std::vector<bool> lost_;       // lost the line at its start
  std::vector<double> base_;     // the cost of the path each line starts on
  std::vector<bool> switching_;  // whether that path changes reader there
  std::string scratch_;
  std::string pending_;             // the line in hand
  bool pending_continues_ = false;  // it goes on a line read in part
  std::int64_t line_ = 1;           // the number of the line in hand
  std::int64_t offset_ = 0;         // of the line in hand
  std::int64_t last_line_ = 0;      // the last line that held a byte
  std::int64_t end_ = 0;            // bytes added
  // The last line with bytes from 0x80 on, and the offset after it.
  std::int64_t last_high_line_ = 0;
  std::int64_t last_high_end_ = 0;
  bool line_has_high_ = false;  // the line in hand, so far
  // The hook's run: lines since the last call.
  RunHook hook_ = nullptr;
  void* hook_context_ = nullptr;
  std::size_t hook_high_bytes_ = 0;
  std::string hook_run_;
  std::size_t hook_high_ = 0;
  double hook_bits_ = 0;
  double hook_characters_ = 0;
};

// The bytes of a file, from memory or from a descriptor (read with pread, so
// the file's offset stays where it is).
class FileBytes {
 public:
  explicit FileBytes(std::string_view memory)
      : memory_(memory), size_(static_cast<std::int64_t>(memory.size())) {}
  FileBytes(int fd, std::int64_t size) : fd_(fd), size_(size) {}

  std::int64_t size() const { return size_; }
  // Puts up to size bytes from offset on in *out. Returns 0, or the errno
  // value of a failed read.
  int read(std::int64_t offset, std::size_t size, std::string* out) const;

 private:
  std::string_view memory_;
  int fd_ = -1;
  std::int64_t size_ = 0;
};

// The runs of a file in codings with lines, and the readers they refer to:
// first the codings, then the chains of the known repairs (the repair of the
// file's verdict) and of those found on runs of lines that read as garbled
// text. One run when the file reads best in one way. Returns 0, or the errno
// value of a failed read.
int find_runs(Transcoder& transcoder, const FileBytes& file,
              const std::vector<Repair>& known, std::vector<Reader>* readers,
              std::vector<Run>* runs);

// Whether two repairs are the same chain.
bool same_repair(const Repair& a, const Repair& b);

// Whether the bytes of a run read clearly better with reader own than with
// reader other, as another text: so clearly that no run of text in one
// coding does (a line of box drawing, a word in another alphabet, a name
// that reads a little cheaper in another table).
bool reads_apart(std::string_view bytes, const Reader& own,
                 const Reader& other);

// The characters in which two readings of the same bytes differ; all those
// from U+0080 on when they read them as texts of other lengths.
std::size_t differing_characters(const Text& a, const Text& b);

// Reads bytes with a reader.
Reading read_with(const Reader& reader, std::string_view bytes,
                  double limit = 1e300);

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_PARTS_H_
