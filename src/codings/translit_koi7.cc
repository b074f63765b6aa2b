#include "codings/translit_koi7.h"

#include "codings/koi7.h"
#include "codings/single_byte.h"
#include "state/state.h"
#include "streams/block_file.h"
#include "streams/cursors.h"
#include "streams/lookahead.h"

// Transliteration on the KOI-7 pattern. A Cyrillic letter whose KOI-7 byte
// with its case exchanged is a Latin letter is written as that letter ("a" a,
// "q" ya, "v" zhe, "w" ve, "x" soft sign, "y" yeru); the fourteen others are
// bracket forms:
//
//   3C x 3E            "<u>" yu, "<e>" e, "<o>" yo, "<'>" hard sign, and
//                      "<U>" "<E>" "<O>" "<`>" for their capitals
//   3C x 68 3E         "<ch>" che, "<sh>" sha, "<Ch>" "<Sh>" their capitals
//   3C x 68 63 68 3E   "<shch>" shcha, "<Shch>" its capital
//
// Inside the brackets only the first letter may be a capital. Everything else
// below 0x80 is ASCII and stays as it is; "$" is U+0024 here, unlike KOI-7.
//
// The decoder recognises a form all or nothing: a form that breaks off at any
// byte, or at the end of the input, leaves the "<" as U+003C, and every byte
// read after it goes back to the reader to be decoded afresh. The byte that
// broke the form off may be a "[" that opens an escape, or a byte 80-FF,
// flagged only when it is read again. A form reads at most five bytes ahead, so
// the deepest the pushback stack gets is still the seven bytes of a broken
// escape: the only "[" among the bytes a form gives back is the last one, read
// when the stack is empty.

namespace qirva {

namespace {

// The form of each letter, indexed by its KOI8-R byte less 0xC0; both
// directions read it, so that what the encoder writes the decoder reads back.
// clang-format off
constexpr const char* letter_forms[64] = {
    /* 0xC0 */ "<u>", "a", "b", "c", "d", "e", "f", "g",
    /* 0xC8 */ "h", "i", "j", "k", "l", "m", "n", "o",
    /* 0xD0 */ "p", "q", "r", "s", "t", "u", "v", "w",
    /* 0xD8 */ "x", "y", "z", "<sh>", "<e>", "<shch>", "<ch>", "<'>",
    /* 0xE0 */ "<U>", "A", "B", "C", "D", "E", "F", "G",
    /* 0xE8 */ "H", "I", "J", "K", "L", "M", "N", "O",
    /* 0xF0 */ "P", "Q", "R", "S", "T", "U", "V", "W",
    /* 0xF8 */ "X", "Y", "Z", "<Sh>", "<E>", "<Shch>", "<Ch>", "<`>",
};
// clang-format on
constexpr int koi8r_small_yo = 0xA3;    // U+0451 yo
constexpr int koi8r_capital_yo = 0xB3;  // U+0401 capital yo
constexpr const char* small_yo_form = "<o>";
constexpr const char* capital_yo_form = "<O>";

constexpr int letter_count = 66;

// The KOI8-R byte of letter i of letter_count: C0-FF, then A3 and B3.
int letter_byte(int i) {
  if (i < 64)
    return 0xC0 + i;
  return i == 64 ? koi8r_small_yo : koi8r_capital_yo;
}

// The form of the letter with KOI8-R byte k: A3, B3 or C0-FF.
const char* form_of(int k) {
  if (k == koi8r_small_yo)
    return small_yo_form;
  if (k == koi8r_capital_yo)
    return capital_yo_form;
  return letter_forms[k - 0xC0];
}

// Whether form, a bracket form, begins with "<" and then the count bytes of
// ahead. A NUL read ahead matches no form: the comparison stops at the
// form's end first.
bool form_starts_with(const char* form, const LookaheadBuffer& ahead,
                      int count) {
  for (int i = 0; i < count; ++i) {
    const auto t = static_cast<unsigned char>(form[i + 1]);
    if (t == '\0' || t != ahead.bytes[i])
      return false;
  }
  return true;
}

// With the "<" just read, reads a bracket form's remaining bytes into ahead.
// Returns the letter's KOI8-R byte when a whole form came, or 0 when it broke
// off, having given back all it read.
int read_bracket_form(LookaheadBuffer& ahead) {
  for (;;) {
    int b;
    read_append(ahead, b);
    // A read at the end appends nothing: no form can go on from there.
    bool goes_on = !BlockReader.at_end;
    int complete = 0;
    if (goes_on) {
      goes_on = false;
      for (int i = 0; i < letter_count; ++i) {
        const int k = letter_byte(i);
        const char* form = form_of(k);
        if (form[0] != '<' || !form_starts_with(form, ahead, ahead.count))
          continue;
        goes_on = true;
        if (form[ahead.count + 1] == '\0')
          complete = k;
      }
    }
    if (complete != 0)
      return complete;
    if (!goes_on) {
      unread_string(ahead);
      return 0;
    }
  }
}

}  // namespace

void decode_translit_koi7() {
  LookaheadBuffer ahead;
  for (;;) {
    ahead.clear();
    Fetch in = fetch_seven_bit();
    if (in.kind == Fetch::end)
      return;
    int c = in.value;
    if (in.kind == Fetch::byte) {
      if (c == '<') {
        // 3C ... 3E => a bracket form, or 3C => U+003C when it breaks off
        int k = read_bracket_form(ahead);
        if (k != 0)
          c = byte_to_unicode[k];
      } else if (c >= 'A' && c <= 'Z') {
        // 41-5A => byte_to_unicode[b+A0], a Cyrillic capital
        c = byte_to_unicode[c + 0xA0];
      } else if (c >= 'a' && c <= 'z') {
        // 61-7A => byte_to_unicode[b+60], a small Cyrillic letter
        c = byte_to_unicode[c + 0x60];
      }
      // any other byte => itself, the "?" of a flagged byte included
    }
    put_code_unit(c);
  }
}

void encode_translit_koi7() {
  const ReverseTable reverse;
  ReadCursor in(BlockReader);
  WriteCursor out(BlockWriter);
  for (;;) {
    int lo = in.get_byte();
    int hi = in.get_byte();
    if (in.at_end())
      return;
    int r = koi7_lookup(out, reverse, lo | (hi << 8));
    if (r < 0x80) {
      // ASCII of the text, or the last byte of the policy's text
      out.put_byte(r);
      continue;
    }
    for (const char* p = form_of(r); *p != '\0'; ++p)
      out.put_byte(*p);
  }
}

}  // namespace qirva
