#ifndef QIRVA_STREAMS_CURSORS_H_
#define QIRVA_STREAMS_CURSORS_H_

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "streams/block_file.h"

namespace qirva {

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
// call and load() after it; debug builds assert that it does, since the
// stream's own get_byte and unget_byte refuse to run while a cursor holds
// the position.
class ReadCursor {
 public:
  // Whether this is a Stretch, whose units must fit the blocks.
  static constexpr bool in_stretch = false;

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
    file.push_back(b);
    limit = next;
    end = false;
  }
  bool at_end() const { return end; }
  // Whether a byte follows, which is left to be read next: get_byte, then
  // unget_byte of what it gave unless it met the end.
  bool byte_follows() {
    int b = get_byte();
    if (end)
      return false;
    unget_byte(b);
    return true;
  }

  // Bytes get_byte hands out from the block before it needs the stream; 0
  // while a byte is pushed back or the end has been met.
  std::ptrdiff_t ready() const { return limit - next; }

  // Copies the position to the stream, which may then be used itself, or
  // back from it.
  void store() {
    file.pos = static_cast<std::int32_t>(next - file.block);
    file.cursor_hands_back();
  }
  void load() {
    file.cursor_takes();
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
  static constexpr bool in_stretch = false;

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

  void store() {
    file.pos = static_cast<std::int32_t>(next - file.block);
    file.cursor_hands_back();
  }
  void load() {
    file.cursor_takes();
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
// the test per byte costs as much again. Nothing else reads the input while
// a stretch lives; a call may write the output between store() and load(),
// within the unit's room.
//
// A stretch has no units while a byte is pushed back or the end has been
// met, since the cursor then has nothing ready; so its reads always find a
// byte, at_end() is a constant false, byte_follows() a constant true, and
// unget_byte steps back over the byte just read, which is the one the cursor
// would have read next.
class Stretch {
 public:
  static constexpr bool in_stretch = true;

  Stretch(ReadCursor& in, int in_per_unit, WriteCursor& out, int out_per_unit)
      : reader(in),
        writer(out),
        count(std::min(in.ready() / in_per_unit, out.room() / out_per_unit)),
        read_start(in.next),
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
  void unget_byte([[maybe_unused]] int b) {
    assert(reader.next > read_start && static_cast<int>(reader.next[-1]) == b);
    --reader.next;
  }
  static constexpr bool at_end() { return false; }
  static constexpr bool byte_follows() { return true; }
  void put_byte(int b) {
    assert(writer.next < write_end);
    *writer.next++ = static_cast<Octet>(b);
  }

  // Whole words, for a coder's fast forms: the stretch has proved the room
  // of its units, so a form may look at the bytes of the units ahead and
  // store into their room at once. peek gives sizeof(T) bytes from offset
  // bytes ahead as they stand in memory, without taking them; skip takes that
  // many bytes; put_word stores the bytes of value and advances by that many of
  // them.
  template <typename T>
  T peek(std::ptrdiff_t offset = 0) const {
    assert(reader.next + offset + sizeof(T) <= reader.limit);
    T value;
    std::memcpy(&value, reader.next + offset, sizeof value);
    return value;
  }
  void skip(std::ptrdiff_t bytes) {
    assert(reader.next + bytes <= reader.limit);
    reader.next += bytes;
  }
  template <typename T>
  void put_word(T value, std::ptrdiff_t bytes) {
    assert(writer.next + sizeof(T) <= writer.stop &&
           bytes <= static_cast<std::ptrdiff_t>(sizeof(T)));
    std::memcpy(writer.next, &value, sizeof value);
    writer.next += bytes;
  }

  // For a kernel, which works on copies of the two positions in registers:
  // where the next byte is read and where the next is written. It moves the
  // stretch on with skip and wrote, by no more than its units' bytes.
  const unsigned char* read_head() const {
    return reinterpret_cast<const unsigned char*>(reader.next);
  }
  unsigned char* write_head() const {
    return reinterpret_cast<unsigned char*>(writer.next);
  }
  void wrote(std::ptrdiff_t bytes) {
    assert(writer.next + bytes <= write_end);
    writer.next += bytes;
  }

  // Copies the writer's position to BlockWriter, or back from it, around a
  // call that writes the stream itself, within the room the stretch was made
  // for. Nothing in a stretch reads the reader's stream.
  void store() { writer.store(); }
  void load() { writer.load(); }

 private:
  ReadCursor& reader;
  WriteCursor& writer;
  std::ptrdiff_t count;
  [[maybe_unused]] const Octet* read_start;
  [[maybe_unused]] const Octet* read_end;
  [[maybe_unused]] const Octet* write_end;
};

// The most units a fast form does at once. A coder's fast form runs in a
// stretch, where at least this many units are left, and is called as
// fast(stretch) before each unit: it may look at the bytes of these units
// and store into their room at once (Stretch::peek, put_word), and returns
// how many units it did, reading and writing no more than they may, or 0
// to leave the next unit to the unit itself. The unit, run through the
// cursors alone, is the plain form every fast form is held against.
inline constexpr int fast_form_units = 8;

// A coder's kernel is a fast form that goes on over many units: called as
// kernel(stretch, n) before a unit, with the n units left in the stretch,
// it may look at the bytes of all n and store into their room, and returns
// how many it did (at most n), or 0 to leave the next unit to the unit. It
// stops at the first unit that needs the unit's rules, so that what it does
// is what the units would have done one by one; it keeps its tables in
// registers for all the units it does, where a fast form loads them again
// for each few.
template <typename Fast>
inline constexpr bool is_kernel_v =
    std::is_invocable_r_v<std::ptrdiff_t, Fast&, Stretch&, std::ptrdiff_t>;

// Whether a unit runs in a stretch, given the type of its in or out.
template <typename Stream>
inline constexpr bool in_stretch_v =
    std::remove_reference_t<Stream>::in_stretch;

// Whether run_units goes through stretches: always, in the programs. The
// builds of the layers for the tests and the fuzzers define QIRVA_TEST_HOOKS,
// which makes it a switch they turn off to hold a coder's stretches and fast
// forms against its plain unit, run through the cursors alone.
#ifdef QIRVA_TEST_HOOKS
inline bool stretches_enabled = true;
#else
inline constexpr bool stretches_enabled = true;
#endif

// Runs a coder's unit from BlockReader to BlockWriter until the end of the
// input: through stretches while both blocks hold whole units (at most
// in_per_unit bytes read and out_per_unit written per unit), and one unit
// through the cursors after each stretch, which refills, flushes, pushes back
// and meets the end as ever. The unit is written once, as a template:
//
//   run_units(2, 2, [](auto& in, auto& out) {
//     int a = in.get_byte();
//     int b = in.get_byte();
//     if (in.at_end())
//       return false;
//     out.put_byte(b);
//     out.put_byte(a);
//     return true;
//   });
//
// It is called as unit(stretch, stretch) or as unit(in_cursor, out_cursor),
// and returns whether the loop it runs in goes on. Through the cursors false
// means the end of the input; in a stretch, where at_end() is a constant and
// that test folds away, false ends the stretch. A unit ends it after a rare
// call, such as one that writes the output itself (it returns
// !in_stretch_v<decltype(out)>), so that the stretch's loop holds no call
// and keeps its positions in registers. A unit that needs a call which reads
// the input gives back in a stretch what it read and returns false; the same
// unit then runs through the cursors, where it makes the call between store()
// and load().
//
// A coder may give a fast form as well (see fast_form_units), which each
// stretch offers its units before the unit, while enough of them are left,
// or a kernel (see is_kernel_v), which it offers all the units it has left.
//
// run_units is always inlined, so that a coder can run it inside a function
// built for more of the processor than the rest (a fast form that needs it
// is then inlined into the loop as well).
template <typename Fast, typename Unit>
[[gnu::always_inline]] inline void run_units(int in_per_unit, int out_per_unit,
                                             Fast&& fast, Unit&& unit) {
  // Read once: the loop's stores may alias the switch of a test build, which
  // the compiler would then have to read again after each.
  const bool stretches = stretches_enabled;
  ReadCursor in(BlockReader);
  WriteCursor out(BlockWriter);
  for (;;) {
    if (stretches) [[likely]] {
      Stretch stretch(in, in_per_unit, out, out_per_unit);
      for (auto n = stretch.units(); n > 0;) {
        if constexpr (is_kernel_v<Fast>) {
          if (auto done = fast(stretch, n); done > 0) {
            n -= done;
            continue;
          }
        } else if (n >= fast_form_units) {
          if (auto done = fast(stretch); done > 0) {
            n -= done;
            continue;
          }
        }
        if (!unit(stretch, stretch)) [[unlikely]]
          break;
        --n;
      }
    }
    if (!unit(in, out))
      return;
  }
}

// A coder without fast forms.
template <typename Unit>
void run_units(int in_per_unit, int out_per_unit, Unit&& unit) {
  run_units(
      in_per_unit, out_per_unit, [](Stretch&) { return 0; }, unit);
}

}  // namespace qirva

#endif  // QIRVA_STREAMS_CURSORS_H_
