#ifndef QIRVA_STREAMS_BLOCK_FILE_H_
#define QIRVA_STREAMS_BLOCK_FILE_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qirva {

// Bytes moved between a file and memory at a time. Fuzz builds shrink it so
// that small inputs reach block edges.
#ifdef QIRVA_FUZZ_BLOCK_SIZE
inline constexpr int block_size = QIRVA_FUZZ_BLOCK_SIZE;
#else
inline constexpr int block_size = 65536;
#endif

// Room on the pushback stack. No caller has more than seven bytes outstanding.
inline constexpr int pushback_size = 12;

// One byte of a block or of the pushback stack. It is an enumeration, not a
// character type, on purpose: a store through a character type may alias any
// object, so after each put_byte the compiler would have to reload pos, size,
// pushed and block of both streams from memory. A store of an Octet can only
// change Octets.
enum class Octet : std::uint8_t {};

// A buffered byte stream over a file descriptor, or over memory, either for
// reading or for writing. The codings read with get_byte and test at_end
// after the read, and write with put_byte; the file or the memory is touched
// once per block, in refill and write_block, so that the codings run the same
// code on both.
//
// Unlike a plain buffered stream, a BlockFile remembers the first read error
// and the first write error (as the platform's error codes), so that the driver
// can tell a failed run from a successful one after each pass.
class BlockFile {
 public:
  BlockFile();
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // Opens the named file for reading, or standard input for a null name.
  // Resets the counters and discards the pushback stack.
  bool open_read(const char* name);
  // Reads from, or writes to, a descriptor the caller keeps: close_read and
  // close_write leave it open. The driver reads and writes its intermediate
  // file through one descriptor this way, and writes its destination, which
  // it opens itself.
  void attach_read(int fd);
  void attach_write(int fd);
  // Reads the size bytes at data, which the caller keeps unchanged until
  // close_read; or appends every byte written to *out, which the caller
  // keeps until close_write. No descriptor is involved: a caller converts
  // text in memory this way, with the same blocks, pushback and end as on a
  // file. A write error is then a failed allocation.
  void attach_read_memory(const void* data, std::size_t size);
  void attach_write_memory(std::string* out);

  // The next byte, 0..255; 0 with at_end set when there is none.
  inline int get_byte();
  // Pushes b back on the stack, to be read before anything else; clears
  // at_end.
  inline void unget_byte(int b);
  // Appends b to the output; a full block goes out when the next byte comes.
  inline void put_byte(int b);

  // Writes what is left in the block and lets the descriptor or the string
  // go; the caller closes a descriptor it attached.
  void close_write();
  // Closes the input (a descriptor attached with attach_read stays open, and
  // memory is let go).
  void close_read();

  // The error of the first failed read since open_read, or 0.
  int read_error() const { return read_errno; }
  // The error of the first failed write since attach_write or
  // attach_write_memory, or 0.
  int write_error() const { return write_errno; }
  // The descriptor now open, or -1 (also in memory).
  int descriptor() const { return fd; }
  // Bytes now on the pushback stack; at most pushback_size.
  int pushed_count() const { return pushed; }

  // The state the cursors and the codings read in place: the block and its
  // counters, and the pushback stack. A coding tests at_end after each read.
  Octet* block;
  Octet pushback[pushback_size];
  std::int32_t pos = 0;
  std::int32_t size = 0;
  std::int32_t at_end = 0;
  std::int32_t pushed = 0;

 private:
  friend class ReadCursor;
  friend class WriteCursor;

  void refill();
  void refill_from_memory();
  // get_byte when the block is used up: refills it, then returns its first
  // byte, or 0 with at_end set when the refill brought nothing. Kept out of
  // line so that the inline part stays a few instructions.
  int get_byte_after_refill();
  void write_block(int count);
  void write_block_to_memory(int count);
  void release();
  void forget_memory();
  // unget_byte without the check, for a cursor: the stack is the stream's
  // whether a cursor holds the position or not.
  inline void push_back(int b);
  // In debug builds: asserts that no cursor holds the position, which the
  // stream's own get_byte, unget_byte and put_byte would then work against.
  void expect_no_cursor() const { assert(!cursor_live); }
  // In debug builds: a cursor takes the position (load) or hands it back
  // (store); two cursors at once on one stream are a fault as well.
  void cursor_takes() {
#ifndef NDEBUG
    assert(!cursor_live && "a second cursor on one stream");
    cursor_live = true;
#endif
  }
  void cursor_hands_back() {
#ifndef NDEBUG
    cursor_live = false;
#endif
  }

  int fd = -1;
  bool owns_fd = false;
  // The memory of attach_read_memory: set reads_memory, the next byte to
  // read and how many are left; the string of attach_write_memory, or null.
  bool reads_memory = false;
  const Octet* memory_next = nullptr;
  std::size_t memory_left = 0;
  std::string* memory_out = nullptr;
  int read_errno = 0;
  int write_errno = 0;
#ifndef NDEBUG
  // Set while a cursor holds the position, between its load() and store().
  bool cursor_live = false;
#endif
};

// The two streams of a run: every coding reads BlockReader and writes
// BlockWriter.
extern BlockFile BlockReader;
extern BlockFile BlockWriter;

inline int BlockFile::get_byte() {
  expect_no_cursor();
  if (pushed > 0) [[unlikely]] {
    --pushed;
    return static_cast<int>(pushback[pushed]);
  }
  if (pos >= size) [[unlikely]]
    return get_byte_after_refill();
  return static_cast<int>(block[pos++]);
}

inline void BlockFile::unget_byte(int b) {
  expect_no_cursor();
  push_back(b);
}

inline void BlockFile::push_back(int b) {
  // The stack is not tested in release builds: its callers are bounded by
  // construction, and the check would sit on every lookahead.
  assert(pushed < pushback_size);
  pushback[pushed++] = static_cast<Octet>(b);
  at_end = 0;
}

inline void BlockFile::put_byte(int b) {
  expect_no_cursor();
  if (pos >= block_size) [[unlikely]] {
    write_block(pos);
    pos = 0;
  }
  block[pos++] = static_cast<Octet>(b);
}

}  // namespace qirva

#endif  // QIRVA_STREAMS_BLOCK_FILE_H_
