#include "codings/seven_bit.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "codings/code_unit.h"
#include "codings/single_byte.h"
#include "codings/unicode_escape.h"
#include "state/state.h"
#include "streams/block_file.h"
#include "streams/cursors.h"
#include "streams/lookahead.h"

// The seven-bit codings C, D and E, one loop each way over the spelling of
// the coding (koi7.cc, translit_koi7.cc, translit_gost.cc):
//
//   00-7F  a letter's text, a byte of one, or a byte that is itself
//   80-FF  not part of the codings: flagged, read as "?"
//
// The encoder writes a character of KOI8-R A3, B3 or C0-FF as the text of
// that letter and ASCII as itself. The other characters of KOI8-R, at 80-BF
// (box drawing, blocks, signs), are as missing as any outside it, and go
// through the missing-character policy.
//
// The decoder reads a byte alone as the letter whose text it is, as the
// spelling's extra reading of it, or as itself. A byte that opens a form (a
// text of several bytes: "<sh>" in D, "zh" in E) makes it read ahead as long as
// some form can still go on, and take the longest form that came. After an
// opening capital (only E's forms have one) the further letters of a form may
// be of either case ("SHH", "Cz"); after any other opener they are as written
// ("sH" is two letters,
// "<SH>" no form). A NUL, a byte 80-FF or the end of the input goes on with
// no form. Every byte read past the form taken, all of them when none came,
// goes back to the reader to be decoded afresh: a byte 80-FF is flagged only
// when it is read again, and a "[" may then open an escape of mode u. When no
// form is a prefix of another, as D's are not, this is all or nothing.
//
// A lookahead gives back no more than it has read, so the pushback stack
// never holds more than the longest one does: the seven bytes after the "["
// of a broken escape, since a form reads at most five ahead.

namespace qirva {

namespace {

// The bytes read from an opener: node 0 is before the opener, each other one
// stands for the bytes that lead to it.
struct FormNode {
  std::uint8_t next[128];  // the node after each byte 00-7F, 0 for none
  std::uint16_t reading;   // what the bytes up to here read as; 0 for no form
  bool goes_on;            // whether some form is longer
};

// Room for the nodes of the forms of any spelling, node 0 included.
constexpr int max_form_nodes = 64;

// The decoder's view of a spelling, made when a pass starts.
struct Readings {
  std::uint16_t alone[128];  // each byte 00-7F read on its own
  FormNode forms[max_form_nodes];
  int node_count = 1;
  int longest = 1;  // the bytes of the longest form
};

void add_form(Readings& r, int node, const char* rest, bool capital_opener,
              int reading);

// The node after node for byte b, made if need be, and then rest on from it.
void add_form_step(Readings& r, int node, int b, const char* rest,
                   bool capital_opener, int reading) {
  assert(b > 0 && b < 0x80);
  std::uint8_t& next = r.forms[node].next[b];
  if (next == 0) {
    assert(r.node_count < max_form_nodes);
    next = static_cast<std::uint8_t>(r.node_count++);
  }
  r.forms[node].goes_on = true;
  add_form(r, next, rest, capital_opener, reading);
}

// Adds the bytes of rest after node, with reading at the end unless a form
// there has one already. After an opening capital, a small letter stands for
// its capital as well.
void add_form(Readings& r, int node, const char* rest, bool capital_opener,
              int reading) {
  const auto b = static_cast<unsigned char>(*rest);
  if (b == '\0') {
    if (r.forms[node].reading == 0)
      r.forms[node].reading = static_cast<std::uint16_t>(reading);
    return;
  }
  add_form_step(r, node, b, rest + 1, capital_opener, reading);
  if (node != 0 && capital_opener && b >= 'a' && b <= 'z')
    add_form_step(r, node, b - 0x20, rest + 1, capital_opener, reading);
}

// Makes text read as reading unless an earlier text is the same.
void add_reading(Readings& r, bool (&claimed)[128], const char* text,
                 int reading) {
  const auto first = static_cast<unsigned char>(text[0]);
  assert(first > 0 && first < 0x80);
  if (text[1] == '\0') {
    if (!claimed[first]) {
      claimed[first] = true;
      r.alone[first] = static_cast<std::uint16_t>(reading);
    }
    return;
  }
  r.longest = std::max(r.longest, static_cast<int>(std::strlen(text)));
  assert(r.longest <= pushback_size);
  add_form(r, 0, text, first >= 'A' && first <= 'Z', reading);
}

Readings make_readings(const SevenBitSpelling& spelling) {
  Readings r{};
  for (int b = 0; b < 128; ++b)
    r.alone[b] = static_cast<std::uint16_t>(b);
  bool claimed[128] = {};
  for (const ExtraReading& extra : spelling.extra_readings)
    add_reading(r, claimed, extra.text, extra.code_point);
  for (int i = 0; i < seven_bit_letter_count; ++i) {
    const int k = seven_bit_letter_byte(i);
    add_reading(r, claimed, letter_text(spelling, k), byte_to_unicode[k]);
  }
  return r;
}

// With an opener just read, whose node is node and whose reading alone is
// reading, reads ahead as long as some form can go on. Returns the reading
// of the longest form that came, or that of the opener; gives back the bytes
// read past it.
template <typename Input>
int read_form(const Readings& r, int node, int reading, Input& in) {
  LookaheadBuffer ahead;
  int used = 0;
  while (r.forms[node].goes_on) {
    int b = in.get_byte();
    if (in.at_end())
      break;  // the 0 of the end is no byte: nothing to give back for it
    ahead.bytes[ahead.count++] = static_cast<std::uint8_t>(b);
    node = b < 0x80 ? r.forms[node].next[b] : 0;
    if (node == 0)
      break;
    if (r.forms[node].reading != 0) {
      reading = r.forms[node].reading;
      used = ahead.count;
    }
  }
  // Last first, so that they are read again in their order.
  while (ahead.count > used)
    in.unget_byte(ahead.bytes[--ahead.count]);
  return reading;
}

// The decode pass. Outside mode u no byte can open an escape, and without
// forms none opens a form: those loops have no test for either. The escape
// recogniser reads the stream itself, so a "[" met in a stretch is given
// back for the cursors.
template <bool escapes, bool forms>
void decode_readings(const Readings& r) {
  run_units(r.longest, 2, [&r](auto& in, auto& out) {
    int b = in.get_byte();
    if (in.at_end())
      return false;
    if (b >= 0x80) [[unlikely]] {
      // 80-FF => "?", flagged
      unmapped_bytes[b] = 1;
      b = '?';
    }
    if (escapes && b == '[') [[unlikely]] {
      if constexpr (in_stretch_v<decltype(in)>) {
        in.unget_byte(b);
        return false;
      } else {
        // 5B 55 2B h h h h 5D => the escape's code point
        int byte = b;
        int c = b;
        in.store();
        read_unicode_escape(byte, c);
        in.load();
        if (byte == 0) {
          put_unit(out, c);
          return true;
        }
      }
    }
    // a byte alone => its letter or itself; an opener => its longest form
    int reading = r.alone[b];
    if (forms) {
      if (int node = r.forms[0].next[b]; node != 0)
        reading = read_form(r, node, reading, in);
    }
    put_unit(out, reading);
    return true;
  });
}

// What the encoder writes for a KOI8-R byte: a letter's text, ASCII as
// itself, or nothing (length 0) for a character no seven-bit coding writes.
struct Written {
  std::uint8_t length;
  std::uint8_t bytes[7];
};

// The encode pass, on the texts of each KOI8-R byte, for a spelling whose
// texts are all of one byte or not.
template <bool one_byte>
void encode_texts(const Written* written, int out_per_unit) {
  ReverseTable reverse;
  // Without a mode the policy writes "?" for a code point the coding lacks
  // and records it, which the first time has done for good: the code point
  // is then found as "?", and its next times cost no more than a byte.
  const bool remember_missing = substitution_mode == mode_none;
  run_units(2, out_per_unit, [&](auto& in, auto& out) {
    int lo = in.get_byte();
    int hi = in.get_byte();
    if (in.at_end())
      return false;
    const int c = lo | (hi << 8);
    if (int k = reverse.find(c); k >= 0) [[likely]] {
      const Written& text = written[k];
      if (text.length != 0) [[likely]] {
        if (one_byte) {
          out.put_byte(text.bytes[0]);
        } else {
          for (int i = 0; i < text.length; ++i)
            out.put_byte(text.bytes[i]);
        }
        return true;
      }
    }
    out.put_byte(apply_missing_policy(out, c));
    if (remember_missing)
      reverse.remember(c, '?');
    return !in_stretch_v<decltype(out)>;
  });
}

}  // namespace

void decode_seven_bit(const SevenBitSpelling& spelling) {
  const Readings r = make_readings(spelling);
  const bool forms = r.longest > 1;
  if (substitution_mode == mode_u) {
    if (forms)
      decode_readings<true, true>(r);
    else
      decode_readings<true, false>(r);
  } else {
    if (forms)
      decode_readings<false, true>(r);
    else
      decode_readings<false, false>(r);
  }
}

void encode_seven_bit(const SevenBitSpelling& spelling) {
  Written written[256] = {};
  for (int b = 0; b < 0x80; ++b)
    written[b] = {1, {static_cast<std::uint8_t>(b)}};
  int longest = 1;
  for (int i = 0; i < seven_bit_letter_count; ++i) {
    const int k = seven_bit_letter_byte(i);
    const char* text = letter_text(spelling, k);
    const auto length = static_cast<int>(std::strlen(text));
    assert(length >= 1 && length <= static_cast<int>(sizeof written[k].bytes));
    written[k].length = static_cast<std::uint8_t>(length);
    std::memcpy(written[k].bytes, text, static_cast<std::size_t>(length));
    longest = std::max(longest, length);
  }
  const int out_per_unit = std::max(longest, longest_missing_form());
  if (longest == 1)
    encode_texts<true>(written, out_per_unit);
  else
    encode_texts<false>(written, out_per_unit);
}

}  // namespace qirva
