#ifndef QIRVA_CODINGS_SINGLE_BYTE_H_
#define QIRVA_CODINGS_SINGLE_BYTE_H_

#include <cstdint>
#include <memory>

#include "streams/cursors.h"

namespace qirva {

// Codings 2 to B as source: each byte through byte_to_unicode. Flags bytes
// that stand for no character in unmapped_bytes and records in byte_of_char
// the byte each code point came from. Reads escapes back in mode u.
void decode_single_byte();

// Codings 2 to B as result: each code point through the reverse table, or
// the missing-character policy where the coding has no byte for it.
void encode_single_byte();

// The byte of each code point in the pass's coding, built from
// byte_to_unicode when an encoder starts: U+0000 is byte 0, and every byte
// from 1 up whose entry is not 0 gives its entry; a later byte wins over an
// earlier one for the same code point.
class ReverseTable {
 public:
  ReverseTable();

  // The byte for code point c (0..0xFFFF), or -1 when there is none.
  int find(int c) const {
    int b = bytes[c];
    if (b == 0 && c != 0) [[unlikely]]
      return -1;
    return b;
  }

  // The byte of each code point, 0 where there is none but for U+0000: the
  // table find reads, for a kernel that reads it itself.
  const std::uint8_t* data() const { return bytes.get(); }

  // Makes find give byte for c from now on: for a code point the coding
  // lacks whose treatment by the missing-character policy is that byte, the
  // same every time, and leaves nothing more to record. Out of line, so that
  // the encoder's loop does not keep the address of c's entry for it.
  void remember(int c, int byte);

 private:
  // Indexed by code point, 0 where there is no byte (only U+0000 has byte
  // 0): one lookup per character, and at 64 KiB small enough to come from
  // the heap rather than from a mapping of its own, which a 4 KiB
  // conversion would feel.
  std::unique_ptr<std::uint8_t[]> bytes;
};

// What an encoder writes for a code point c its coding cannot hold. Writes
// any prefix (all of a substitution text but its last character, or the
// "[U+XXXX" of an escape) to BlockWriter at once and returns the last byte:
// "?" (and c recorded in unconverted_chars) in mode 0 and for a code point
// without a text in mode s, the text's last character in mode s, "]" in
// mode u.
int apply_missing_policy(int c);
// The same for an encoder that writes through a cursor or a stretch: the
// position goes back to the stream around the call.
template <typename Output>
int apply_missing_policy(Output& out, int c) {
  out.store();
  int k = apply_missing_policy(c);
  out.load();
  return k;
}

// The most bytes the policy writes for one code point in this run's mode,
// its result included: the room a stretch needs per unit.
int longest_missing_form();

}  // namespace qirva

#endif  // QIRVA_CODINGS_SINGLE_BYTE_H_
