#ifndef QIRVA_STREAMS_BLOCK_FILE_H_
#define QIRVA_STREAMS_BLOCK_FILE_H_

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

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

// A buffered byte stream over a file descriptor, opened either for reading or
// for writing. The codings read with get_byte and test at_end after the read,
// and write with put_byte; the operating system is touched once per block.
//
// Unlike a plain buffered stream, a BlockFile remembers the first read error
// and the first write error (as errno values), so that the driver can tell a
// failed run from a successful one after each pass.
class BlockFile {
 public:
  BlockFile();
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // Opens the named file for reading, or standard input for a null name.
  // Resets the counters and discards the pushback stack.
  bool open_read(const char* name);
  // Opens the named file for writing (created, or cut to length 0), or
  // standard output for a null name.
  bool open_write(const char* name);
  // Reads from, or writes to, a descriptor the caller keeps: close_read and
  // close_write leave it open. The driver uses them for the intermediate file.
  void attach_read(int fd);
  void attach_write(int fd);

  // The next byte, 0..255; 0 with at_end set when there is none.
  inline int get_byte();
  // Pushes b back on the stack, to be read before anything else; clears
  // at_end.
  inline void unget_byte(int b);
  // Appends b to the output; a full block goes out when the next byte comes.
  inline void put_byte(int b);

  // Writes what is left in the block, then closes the output.
  void close_write();
  // Closes the input.
  void close_read();

  // errno of the first failed read since open_read, or 0.
  int read_error() const { return read_errno; }
  // errno of the first failed write or close since open_write, or 0.
  int write_error() const { return write_errno; }
  // The descriptor now open, or -1.
  int descriptor() const { return fd; }
  // Bytes now on the pushback stack; at most pushback_size.
  int pushed_count() const { return pushed; }

  // Fields in the order of the design; at_end is read directly by the codings.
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
  // get_byte when the block is used up: refills it, then returns its first
  // byte, or 0 with at_end set when the refill brought nothing. Kept out of
  // line so that the inline part stays a few instructions.
  int get_byte_after_refill();
  void write_block(int count);
  void release();

  int fd = -1;
  bool owns_fd = false;
  int read_errno = 0;
  int write_errno = 0;
};

// The two streams of a run: every coding reads BlockReader and writes
// BlockWriter.
extern BlockFile BlockReader;
extern BlockFile BlockWriter;

// A coding's working copy of a stream's position, for its main loop. Its
// get_byte is that of BlockFile, but the cursor keeps what the next byte
// needs in locals the compiler holds in registers: in the global object the
// counters are stored and reloaded per byte, since any call the loop makes,
// even on a path it rarely takes, may change them.
//
// One comparison covers the fast path: limit is the end of the block's bytes
// while the stream has no pushed-back byte and is not at its end, and next
// itself otherwise, so that every other case goes the slow way, through the
// stream's own get_byte. The fast path therefore knows that the end has not
// been met, and says so in end: after inlining, the at_end test that follows
// each read folds away on that path.
//
// The pushback stack and at_end stay in the stream and are kept up to date
// there, so at_end() and BlockReader.at_end always agree. The cursor writes
// its position back when it goes out of scope. A loop that calls anything
// else that reads the stream, such as a lookahead, calls store() before that
// call and load() after it.
class ReadCursor {
 public:
  explicit ReadCursor(BlockFile& stream) : file(stream) { load(); }
  ~ReadCursor() { store(); }
  ReadCursor(const ReadCursor&) = delete;
  ReadCursor& operator=(const ReadCursor&) = delete;

  int get_byte() {
    if (next < limit) [[likely]] {
      end = false;
      return static_cast<int>(*next++);
    }
    return get_byte_slowly();
  }
  void unget_byte(int b) {
    file.unget_byte(b);
    limit = next;
    end = false;
  }
  bool at_end() const { return end; }

  // Bytes get_byte hands out from the block before it needs the stream; 0
  // while a byte is pushed back or the end has been met.
  std::ptrdiff_t ready() const { return limit - next; }

  // Copies the position to the stream, or back from it.
  void store() { file.pos = static_cast<std::int32_t>(next - file.block); }
  void load() {
    next = file.block + file.pos;
    end = file.at_end != 0;
    limit = file.pushed > 0 || end ? next : file.block + file.size;
  }

 private:
  // A pushed-back byte, a refill, or a read after the end.
  int get_byte_slowly() {
    store();
    int b = file.get_byte();
    load();
    return b;
  }

  friend class Stretch;

  BlockFile& file;
  const Octet* next;
  const Octet* limit;
  bool end;
};

// The same for a writer: put_byte is that of BlockFile on a position kept in
// the cursor. Anything else that writes the stream while the cursor lives
// needs store() before and load() after.
class WriteCursor {
 public:
  explicit WriteCursor(BlockFile& stream) : file(stream) { load(); }
  ~WriteCursor() { store(); }
  WriteCursor(const WriteCursor&) = delete;
  WriteCursor& operator=(const WriteCursor&) = delete;

  void put_byte(int b) {
    if (next >= stop) [[unlikely]] {
      file.write_block(block_size);
      next = file.block;
    }
    *next++ = static_cast<Octet>(b);
  }

  // Bytes put_byte takes before the block must go out.
  std::ptrdiff_t room() const { return stop - next; }

  void store() { file.pos = static_cast<std::int32_t>(next - file.block); }
  void load() {
    next = file.block + file.pos;
    stop = file.block + block_size;
  }

 private:
  friend class Stretch;

  BlockFile& file;
  Octet* next;
  Octet* stop;
};

// A stretch of a coding's loop in which neither stream needs more than its
// block: units() units, each reading at most in_per_unit bytes and writing at
// most out_per_unit. Its get_byte and put_byte are those of the cursors, on
// the same positions, without the block-edge test, which the stretch has
// made once for all its units; that leaves a few instructions per byte, where
// the test per byte costs as much again. Nothing else may touch the streams
// while a stretch lives. A coding loops over stretches and does a unit with
// the cursors' own get_byte and put_byte after each, which refills, flushes,
// pushes back and meets the end as ever:
//
//   for (;;) {
//     {
//       Stretch stretch(in, 1, out, 2);
//       for (auto n = stretch.units(); n > 0; --n) { ... }
//     }
//     ... one unit through in and out, which may return at the end ...
//   }
//
// A stretch has no units while a byte is pushed back or the end has been
// met, since the cursor then has nothing ready; so its reads always find a
// byte, exactly as the cursor's fast path does.
class Stretch {
 public:
  Stretch(ReadCursor& in, int in_per_unit, WriteCursor& out, int out_per_unit)
      : reader(in),
        writer(out),
        count(std::min(in.ready() / in_per_unit, out.room() / out_per_unit)),
        read_end(in.next + count * in_per_unit),
        write_end(out.next + count * out_per_unit) {}
  Stretch(const Stretch&) = delete;
  Stretch& operator=(const Stretch&) = delete;

  std::ptrdiff_t units() const { return count; }

  // The ends are checked in debug builds only: a coding that read or wrote
  // more per unit than it said would leave the blocks.
  int get_byte() {
    assert(reader.next < read_end);
    return static_cast<int>(*reader.next++);
  }
  void put_byte(int b) {
    assert(writer.next < write_end);
    *writer.next++ = static_cast<Octet>(b);
  }

 private:
  ReadCursor& reader;
  WriteCursor& writer;
  std::ptrdiff_t count;
  [[maybe_unused]] const Octet* read_end;
  [[maybe_unused]] const Octet* write_end;
};

inline int BlockFile::get_byte() {
  if (pushed > 0) [[unlikely]] {
    --pushed;
    return static_cast<int>(pushback[pushed]);
  }
  if (pos >= size) [[unlikely]]
    return get_byte_after_refill();
  return static_cast<int>(block[pos++]);
}

inline void BlockFile::unget_byte(int b) {
  // The stack is not tested in release builds: its callers are bounded by
  // construction, and the check would sit on every lookahead.
  assert(pushed < pushback_size);
  pushback[pushed++] = static_cast<Octet>(b);
  at_end = 0;
}

inline void BlockFile::put_byte(int b) {
  if (pos >= block_size) [[unlikely]] {
    write_block(pos);
    pos = 0;
  }
  block[pos++] = static_cast<Octet>(b);
}

}  // namespace qirva

#endif  // QIRVA_STREAMS_BLOCK_FILE_H_
