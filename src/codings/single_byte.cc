#include "codings/single_byte.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codings/code_unit.h"
#include "codings/single_byte_kernels.h"
#include "codings/unicode_escape.h"
#include "codings/vectors.h"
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
// stream itself, so a "[" met in a stretch is given back for the cursors,
// and the kernel never takes one. The kernel, when there is one, takes the
// bytes the unit has met.
template <bool escapes>
void decode_bytes(ByteUnit* units, ByteDecodeTables* tables,
                  ByteDecodeKernel kernel) {
  auto unit = [units, tables](auto& in, auto& out) {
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
    ByteUnit& entry = units[b];
    if (entry.unseen != 0) [[unlikely]] {
      entry.unseen = 0;
      if (!escapes || b != '[')
        tables->take(b);
    }
    int lo = entry.lo;
    int hi = entry.hi;
    out.put_byte(lo);
    out.put_byte(hi);
    return true;
  };
  if (kernel != nullptr) {
    run_units(
        1, 2,
        [kernel, tables](Stretch& stretch, std::ptrdiff_t n) {
          return kernel(stretch, n, *tables);
        },
        unit);
  } else {
    run_units(1, 2, unit);
  }
}

// The decoder's kernel for this processor, or null. Its words take a byte
// below 0x80 as the code unit of its own value, which every run's
// byte_to_unicode gives.
ByteDecodeKernel choose_decode_kernel(const ByteUnit* units) {
  for (int b = 0; b < 0x80; ++b) {
    if (units[b].lo != b || units[b].hi != 0)
      return nullptr;
  }
  return byte_decode_kernel(vector_width());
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
  ByteDecodeTables tables{};
  for (int b = 0x80; b < 0x100; ++b) {
    tables.lo[(b - 0x80) >> 4][b & 15] = units[b].lo;
    tables.hi[(b - 0x80) >> 4][b & 15] = units[b].hi;
  }
  tables.find_uniform_rows();
  const ByteDecodeKernel kernel = choose_decode_kernel(units);
  if (substitution_mode == mode_u)
    decode_bytes<true>(units, &tables, kernel);
  else
    decode_bytes<false>(units, &tables, kernel);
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

namespace {

// The tables of the encoder's kernel, from the reverse table; false when
// an ASCII code point is not its own byte, which the kernel's words take it
// to be.
bool make_encode_tables(const ReverseTable& reverse, ByteEncodeTables* t) {
  for (int c = 0; c < 0x80; ++c) {
    if (reverse.find(c) != c)
      return false;
  }
  for (int i = 0; i < 16 * cyrillic_rows; ++i) {
    const int b = reverse.find(0x0400 + i);
    t->cyrillic[i >> 4][i & 15] = static_cast<std::uint8_t>(b < 0 ? 0 : b);
  }
  t->bytes = reverse.data();
  return true;
}

}  // namespace

void encode_single_byte() {
  ReverseTable reverse;
  // Without a mode the policy writes "?" for a code point the coding lacks
  // and records it, which the first time has done for good: the code point
  // is then found as "?", and its next times cost no more than a byte.
  const bool remember_missing = substitution_mode == mode_none;
  // A code point the coding lacks takes the policy's longest form.
  auto unit = [&](auto& in, auto& out) {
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
  };
  ByteEncodeTables tables;
  const ByteEncodeKernel kernel = make_encode_tables(reverse, &tables)
                                      ? byte_encode_kernel(vector_width())
                                      : nullptr;
  if (kernel != nullptr) {
    // The kernel finds a remembered code point through the whole table, as
    // the unit does.
    run_units(
        2, longest_missing_form(),
        [kernel, &tables](Stretch& stretch, std::ptrdiff_t n) {
          return kernel(stretch, n, tables);
        },
        unit);
  } else {
    run_units(2, longest_missing_form(), unit);
  }
}

}  // namespace qirva
