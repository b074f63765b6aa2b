#include "codings/translit_gost.h"

#include <cstdint>

#include "codings/koi7.h"
#include "codings/single_byte.h"
#include "state/state.h"
#include "streams/block_file.h"
#include "streams/cursors.h"
#include "streams/lookahead.h"

// Transliteration after system B of GOST 7.79-2000: ASCII letters and the
// grave accent only. Twenty letters are the Latin letter of their KOI-7 byte
// with the case exchanged, as in coding D; the others are
//
//   56 / 76  "V" "v"   ve          58 / 78  "X" "x"   kha
//   Zh zh    zhe       Ch ch  che  Sh sh  sha         Shh shh  shcha
//   Yo yo    yo        Yu yu  yu   Ya ya  ya
//   Y` y`    yeru      E` e`  e    60       soft sign  60 60   hard sign
//
// with only the first letter of a capital's sequence a capital. The two signs
// have no capital form: both cases are written as grave accents, and read
// back small. Tse is always written "c"; the decoder also reads "cz".
//
// The decoder takes the longest digraph. After an opening capital the
// further letters may be of either case ("SHH", "Cz"), after a small opener
// small only ("sH" is two letters). What a digraph read ahead and did not use
// goes back to the reader, at most two bytes, to be decoded afresh: a byte
// 80-FF is flagged only then, and a "[" may then open an escape. Latin
// letters that open no digraph follow the KOI-7 rule, which gives "h", "q",
// "w" and "y" readings of their own although the encoder never writes them
// alone. The losses follow from the table: "cz" is one letter, so tse before
// ze reads back as tse alone, and ie before the soft sign ("e`") as e.

namespace qirva {

namespace {

// The sequence of each letter, indexed by its KOI8-R byte less 0xC0.
// clang-format off
constexpr const char* letter_sequences[64] = {
    /* 0xC0 */ "yu", "a", "b", "c", "d", "e", "f", "g",
    /* 0xC8 */ "x", "i", "j", "k", "l", "m", "n", "o",
    /* 0xD0 */ "p", "ya", "r", "s", "t", "u", "zh", "v",
    /* 0xD8 */ "`", "y`", "z", "sh", "e`", "shh", "ch", "``",
    /* 0xE0 */ "Yu", "A", "B", "C", "D", "E", "F", "G",
    /* 0xE8 */ "X", "I", "J", "K", "L", "M", "N", "O",
    /* 0xF0 */ "P", "Ya", "R", "S", "T", "U", "Zh", "V",
    /* 0xF8 */ "`", "Y`", "Z", "Sh", "E`", "Shh", "Ch", "``",
};
// clang-format on
constexpr int koi8r_small_yo = 0xA3;    // yo
constexpr int koi8r_capital_yo = 0xB3;  // capital yo

// The digraphs the decoder reads, with their letters. An opener that has
// none of these after it is read alone (single_letter).
struct Digraph {
  const char* text;
  std::int32_t letter;
};
// clang-format off
constexpr Digraph digraphs[] = {
    {"Ch", 0x0427}, {"Cz", 0x0426},                  // che, tse
    {"ch", 0x0447}, {"cz", 0x0446},
    {"E`", 0x042D}, {"e`", 0x044D},                  // e
    {"Sh", 0x0428}, {"Shh", 0x0429},                 // sha, shcha
    {"sh", 0x0448}, {"shh", 0x0449},
    {"Yo", 0x0401}, {"Ya", 0x042F}, {"Yu", 0x042E},  // yo, ya, yu
    {"yo", 0x0451}, {"ya", 0x044F}, {"yu", 0x044E},
    {"Y`", 0x042B}, {"y`", 0x044B},                  // yeru
    {"Zh", 0x0416}, {"zh", 0x0436},                  // zhe
    {"``", 0x044A},                                  // hard sign
};
// clang-format on

// Whether byte b read ahead matches t, a later byte of a digraph that opens
// with a capital or not. A NUL never matches: t is tested first.
bool same_letter(char t, int b, bool capital_opener) {
  if (t == '\0')
    return false;
  if (b == t)
    return true;
  return capital_opener && t >= 'a' && t <= 'z' && b == t - 0x20;
}

// Whether digraph d opens with first and goes on with the first n bytes of
// ahead.
bool digraph_begins(const Digraph& d, int first, const LookaheadBuffer& ahead,
                    int n) {
  if (d.text[0] != first)
    return false;
  bool capital = first >= 'A' && first <= 'Z';
  for (int i = 0; i < n; ++i) {
    if (!same_letter(d.text[i + 1], ahead.bytes[i], capital))
      return false;
  }
  return true;
}

// A byte that opens no digraph, or an opener whose digraph did not follow.
int single_letter(int b) {
  switch (b) {
    case 'V':
      return 0x0412;  // capital ve, where KOI-7 has zhe
    case 'v':
      return 0x0432;
    case 'X':
      return 0x0425;  // capital kha, where KOI-7 has the soft sign
    case 'x':
      return 0x0445;
    case '`':
      return 0x044C;  // soft sign
    default:
      break;
  }
  if (b >= 'A' && b <= 'Z')
    return byte_to_unicode[b + 0xA0];
  if (b >= 'a' && b <= 'z')
    return byte_to_unicode[b + 0x60];
  return b;
}

// With first just read, reads ahead as long as some digraph can still go on
// and returns the letter of the longest one that came, or 0. The bytes
// read past that digraph are given back.
int read_digraph(int first, LookaheadBuffer& ahead) {
  int letter = 0;
  int used = 0;
  for (;;) {
    bool goes_on = false;
    for (const Digraph& d : digraphs) {
      // digraph_begins first: it proves that text reaches that far.
      if (digraph_begins(d, first, ahead, ahead.count) &&
          d.text[ahead.count + 1] != '\0') {
        goes_on = true;
      }
    }
    if (!goes_on)
      break;
    int b;
    read_append(ahead, b);
    if (BlockReader.at_end)
      break;  // the 0 of the end is no byte: nothing to give back for it
    for (const Digraph& d : digraphs) {
      if (digraph_begins(d, first, ahead, ahead.count) &&
          d.text[ahead.count + 1] == '\0') {
        letter = d.letter;
        used = ahead.count;
      }
    }
  }
  // Keep only what the digraph did not use, in order, and give that back.
  for (int i = used; i < ahead.count; ++i)
    ahead.bytes[i - used] = ahead.bytes[i];
  ahead.count -= used;
  unread_string(ahead);
  return letter;
}

}  // namespace

void decode_translit_gost() {
  LookaheadBuffer ahead;
  for (;;) {
    ahead.clear();
    Fetch in = fetch_seven_bit();
    if (in.kind == Fetch::end)
      return;
    int c = in.value;
    if (in.kind == Fetch::byte) {
      // C c E e S s Y y Z z ` and the rest of a digraph => its letter;
      // any other byte, or an opener alone => single_letter
      int letter = read_digraph(c, ahead);
      c = letter != 0 ? letter : single_letter(c);
    }
    put_code_unit(c);
  }
}

void encode_translit_gost() {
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
    const char* sequence = r == koi8r_small_yo     ? "yo"
                           : r == koi8r_capital_yo ? "Yo"
                                                   : letter_sequences[r - 0xC0];
    for (const char* p = sequence; *p != '\0'; ++p)
      out.put_byte(*p);
  }
}

}  // namespace qirva
