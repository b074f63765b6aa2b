#include "codings/single_byte.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <iterator>

#include "codings/code_unit.h"
#include "codings/unicode_escape.h"
#include "registry/state.h"
#include "streams/block_file.h"

// Codings 2 to B: one byte per character.
//
//   00-7F  U+0000..U+007F
//   80-FF  byte_to_unicode[byte], the coding's table; 0 there means the byte
//          stands for no character
//
// The ten codings share these routines and differ only in the table the
// driver loads into byte_to_unicode before each pass.

namespace qirva {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

// read_unicode_escape on copies, so that the loop's own variables never have
// their address taken and can stay in registers.
void read_escape_from(int& byte, int& code_point) {
  int b = byte;
  int c = code_point;
  read_unicode_escape(b, c);
  byte = b;
  code_point = c;
}

// What the decode loop writes for a byte: the two bytes of its code unit,
// the code point or "?" for a byte of no character (so the loop needs no test
// for those: they are found afterwards from last_at). Kept as bytes, so that
// the two reads and the two writes of a unit can each be done as one.
struct ByteUnit {
  std::uint8_t lo;
  std::uint8_t hi;
  // 1 until the stretches of the loop have met the byte.
  std::uint8_t unseen;
  std::uint8_t unused;
};

// The decode loop. For every byte b it leaves in last_at[b] a number that
// grows with the position of b's latest occurrence. Only a code point that
// two bytes give needs that order; no table has one, and for them a record
// of 1 tells that b occurred, which the stretches write only the first time
// they meet b: a store per byte costs more than the rest of the unit.
//
// Outside mode u no byte can open an escape, and that loop has no test for
// one, nor the call it would make; nor, while the order is not needed, does
// it test a block's edge for each byte, but goes through the bytes that fit
// both blocks at once.
template <bool ordered, bool escapes>
void decode_loop(ByteUnit* units, std::int64_t* last_at) {
  ReadCursor in(BlockReader);
  WriteCursor out(BlockWriter);
  std::int64_t at = 0;
  for (;;) {
    if constexpr (!ordered && !escapes) {
      Stretch stretch(in, 1, out, 2);
      for (auto n = stretch.units(); n > 0; --n) {
        int b = stretch.get_byte();
        ByteUnit& unit = units[b];
        if (unit.unseen != 0) [[unlikely]] {
          unit.unseen = 0;
          last_at[b] = 1;
        }
        int lo = unit.lo;
        int hi = unit.hi;
        stretch.put_byte(lo);
        stretch.put_byte(hi);
      }
    }
    int b = in.get_byte();
    int c = units[b].lo | (units[b].hi << 8);
    if (in.at_end())
      return;
    if (escapes && b == '[') [[unlikely]] {
      // The recogniser reads the stream itself.
      in.store();
      read_escape_from(b, c);
      in.load();
    }
    // Recorded for every byte, to keep the test off the hot path: the
    // record of byte 0 (U+0000, or an escape) is never read.
    last_at[b] = ordered ? at : 1;
    if constexpr (ordered)
      ++at;
    put_unit(out, c);
  }
}

// Whether two bytes of the pass's table give one code point.
bool table_shares_a_code_point() {
  std::bitset<0x10000> given;
  for (int b = 1; b < 256; ++b) {
    int c = byte_to_unicode[b] & 0xFFFF;
    if (c == 0)
      continue;
    if (given[c])
      return true;
    given[c] = true;
  }
  return false;
}

}  // namespace

void decode_single_byte() {
  // byte_of_char is filled once at the end rather than per byte, since a map
  // insertion per byte would cost more than the rest of the pass. Filling it
  // in the order of the bytes' last positions keeps the latest byte for a
  // code point, as a record per byte would.
  std::int64_t last_at[256];
  std::fill(std::begin(last_at), std::end(last_at), std::int64_t{-1});
  ByteUnit units[256];
  for (int b = 0; b < 256; ++b) {
    int c = byte_to_unicode[b];
    if (c == 0 && b != 0)
      c = '?';
    units[b] = {static_cast<std::uint8_t>(c & 0xFF),
                static_cast<std::uint8_t>((c >> 8) & 0xFF), 1, 0};
  }
  const bool ordered = table_shares_a_code_point();
  const bool escapes = substitution_mode == mode_u;
  if (ordered) {
    escapes ? decode_loop<true, true>(units, last_at)
            : decode_loop<true, false>(units, last_at);
  } else {
    escapes ? decode_loop<false, true>(units, last_at)
            : decode_loop<false, false>(units, last_at);
  }
  for (int b = 1; b < 256; ++b) {
    if (last_at[b] >= 0 && byte_to_unicode[b] == 0)
      unmapped_bytes[b] = 1;
  }
  int order[256];
  int recorded = 0;
  for (int b = 1; b < 256; ++b) {
    if (last_at[b] >= 0 && byte_to_unicode[b] != 0)
      order[recorded++] = b;
  }
  std::sort(order, order + recorded,
            [&last_at](int x, int y) { return last_at[x] < last_at[y]; });
  for (int i = 0; i < recorded; ++i)
    byte_of_char[byte_to_unicode[order[i]]] = order[i];
}

ReverseTable::ReverseTable() : bytes(new std::uint8_t[0x10000]()) {
  // Ascending, so that a later byte replaces an earlier one; a 0 entry is a
  // byte of no character and is never written.
  for (int b = 1; b < 256; ++b) {
    int c = byte_to_unicode[b];
    if (c != 0)
      bytes[c & 0xFFFF] = static_cast<std::uint8_t>(b);
  }
}

int apply_missing_policy(int c) {
  if (substitution_mode == mode_s) {
    auto found = substitutions.find(c);
    if (found != substitutions.end()) {
      const char* text = found->second;
      for (; text[1] != '\0'; ++text)
        BlockWriter.put_byte(*text);
      return static_cast<unsigned char>(*text);
    }
  } else if (substitution_mode == mode_u) {
    BlockWriter.put_byte('[');
    BlockWriter.put_byte('U');
    BlockWriter.put_byte('+');
    for (int shift = 12; shift >= 0; shift -= 4) {
      BlockWriter.put_byte(hex_digits[(c >> shift) & 0xF]);
    }
    return ']';
  }
  unconverted_chars.try_emplace(c, 1);
  return '?';
}

void encode_single_byte() {
  const ReverseTable reverse;
  ReadCursor in(BlockReader);
  WriteCursor out(BlockWriter);
  for (;;) {
    // A code point the coding lacks ends the stretch: the policy may write a
    // prefix itself, and that is done outside it.
    int missing = -1;
    {
      Stretch stretch(in, 2, out, 1);
      for (auto n = stretch.units(); n > 0; --n) {
        int lo = stretch.get_byte();
        int hi = stretch.get_byte();
        int c = lo | (hi << 8);
        int k = reverse.find(c);
        if (k < 0) [[unlikely]] {
          missing = c;
          break;
        }
        stretch.put_byte(k);
      }
    }
    int k;
    if (missing >= 0) [[unlikely]] {
      out.store();
      k = apply_missing_policy(missing);
      out.load();
    } else {
      int lo = in.get_byte();
      int hi = in.get_byte();
      if (in.at_end())
        return;
      int c = lo | (hi << 8);
      k = reverse.find(c);
      if (k < 0) [[unlikely]] {
        out.store();
        k = apply_missing_policy(c);
        out.load();
      }
    }
    out.put_byte(k);
  }
}

}  // namespace qirva
