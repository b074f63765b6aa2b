#include "codings/single_byte.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codings/code_unit.h"
#include "codings/unicode_escape.h"
#include "state/state.h"
#include "streams/cursors.h"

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

// What the decode unit writes for a byte: the two bytes of its code unit,
// the code point or "?" for a byte of no character (so the unit needs no test
// for those: they are found afterwards from the marks). Kept as bytes, so
// that the two reads and the two writes of a unit can each be done as one.
struct ByteUnit {
  std::uint8_t lo;
  std::uint8_t hi;
  // 1 until the pass has met the byte. Written only the first time: a store
  // per byte costs more than the rest of the unit.
  std::uint8_t unseen;
  std::uint8_t unused;
};

// The decode pass over the bytes. Outside mode u no byte can open an escape,
// and that loop has no test for one. In mode u the recogniser reads the
// stream itself, so a "[" met in a stretch is given back for the cursors.
template <bool escapes>
void decode_bytes(ByteUnit* units) {
  run_units(1, 2, [units](auto& in, auto& out) {
    int b = in.get_byte();
    if (in.at_end())
      return false;
    if (escapes && b == '[') [[unlikely]] {
      if constexpr (in_stretch_v<decltype(in)>) {
        in.unget_byte(b);
        return false;
      } else {
        int c = units[b].lo | (units[b].hi << 8);
        in.store();
        read_escape_from(b, c);
        in.load();
        if (b == 0) {
          // A complete escape: its code point, and no byte to record.
          put_unit(out, c);
          return true;
        }
        // Otherwise b is still the "[", which goes as any other byte.
      }
    }
    ByteUnit& unit = units[b];
    if (unit.unseen != 0) [[unlikely]]
      unit.unseen = 0;
    int lo = unit.lo;
    int hi = unit.hi;
    out.put_byte(lo);
    out.put_byte(hi);
    return true;
  });
}

}  // namespace

void decode_single_byte() {
  // unmapped_bytes and byte_of_char are filled once at the end from the
  // marks of the bytes met, rather than per byte, since a map insertion per
  // byte would cost more than the rest of the pass. No table gives one code
  // point twice, so which byte of a code point came last never matters.
  ByteUnit units[256];
  for (int b = 0; b < 256; ++b) {
    int c = byte_to_unicode[b];
    if (c == 0 && b != 0)
      c = '?';
    units[b] = {static_cast<std::uint8_t>(c & 0xFF),
                static_cast<std::uint8_t>((c >> 8) & 0xFF), 1, 0};
  }
  if (substitution_mode == mode_u)
    decode_bytes<true>(units);
  else
    decode_bytes<false>(units);
  for (int b = 1; b < 256; ++b) {
    if (units[b].unseen != 0)
      continue;
    if (byte_to_unicode[b] == 0)
      unmapped_bytes[b] = 1;
    else
      byte_of_char[byte_to_unicode[b]] = b;
  }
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

[[gnu::noinline]] void ReverseTable::remember(int c, int byte) {
  bytes[c] = static_cast<std::uint8_t>(byte);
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

int longest_missing_form() {
  if (substitution_mode == mode_s) {
    int longest = 1;
    for (const auto& [code_point, text] : substitutions)
      longest = std::max(longest, static_cast<int>(std::strlen(text)));
    return longest;
  }
  // "[U+XXXX]"
  return substitution_mode == mode_u ? 8 : 1;
}

void encode_single_byte() {
  ReverseTable reverse;
  // Without a mode the policy writes "?" for a code point the coding lacks
  // and records it, which the first time has done for good: the code point
  // is then found as "?", and its next times cost no more than a byte.
  const bool remember_missing = substitution_mode == mode_none;
  // A code point the coding lacks takes the policy's longest form.
  run_units(2, longest_missing_form(), [&](auto& in, auto& out) {
    int lo = in.get_byte();
    int hi = in.get_byte();
    if (in.at_end())
      return false;
    int c = lo | (hi << 8);
    int k = reverse.find(c);
    if (k < 0) [[unlikely]] {
      // The policy may write a prefix itself, within the room of its
      // longest form.
      if (remember_missing)
        reverse.remember(c, '?');
      out.put_byte(apply_missing_policy(out, c));
      return !in_stretch_v<decltype(out)>;
    }
    out.put_byte(k);
    return true;
  });
}

}  // namespace qirva
