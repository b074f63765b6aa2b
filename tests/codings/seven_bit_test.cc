#include "codings/seven_bit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry.h"
#include "state/state.h"
#include "streams/block_file.h"
#include "tests/support/coding_harness.h"

// The seven-bit codings C (KOI-7), D (transliteration on the KOI-7 pattern)
// and E (GOST 7.79 system B), which run one decoder and one encoder over
// their spellings. A table with a column per coding holds what the three
// share; each coding then has the cases only it has.

namespace qirva {
namespace {

using namespace std::string_literals;

using harness::bytes_equal;
using harness::code_point_list;
using harness::code_points_equal;
using harness::code_points_of;
using harness::concat;
using harness::decode_bytes;
using harness::encode_code_points;
using harness::encode_units;
using harness::translate;

using coding::koi7;
using coding::translit_gost;
using coding::translit_koi7;
using coding::utf8;

// The three codings, in the order of the columns below.
constexpr int seven_bit[] = {koi7, translit_koi7, translit_gost};
constexpr int column_count = 3;

// What each coding writes for each of the 66 letters, written out rather
// than taken from the spellings, so that a wrong text or a wrong offset
// shows. Capital then small, in alphabetical order.
struct LetterRow {
  int code_point;
  const char* text[column_count];  // in C, D and E
};
// clang-format off
const LetterRow letters[] = {
    {0x0410, {"a", "A", "A"}},        {0x0430, {"A", "a", "a"}},         // a
    {0x0411, {"b", "B", "B"}},        {0x0431, {"B", "b", "b"}},         // be
    {0x0412, {"w", "W", "V"}},        {0x0432, {"W", "w", "v"}},         // ve
    {0x0413, {"g", "G", "G"}},        {0x0433, {"G", "g", "g"}},         // ghe
    {0x0414, {"d", "D", "D"}},        {0x0434, {"D", "d", "d"}},         // de
    {0x0415, {"e", "E", "E"}},        {0x0435, {"E", "e", "e"}},         // ie
    {0x0401, {"3", "<O>", "Yo"}},     {0x0451, {"#", "<o>", "yo"}},      // io
    {0x0416, {"v", "V", "Zh"}},       {0x0436, {"V", "v", "zh"}},        // zhe
    {0x0417, {"z", "Z", "Z"}},        {0x0437, {"Z", "z", "z"}},         // ze
    {0x0418, {"i", "I", "I"}},        {0x0438, {"I", "i", "i"}},         // i
    {0x0419, {"j", "J", "J"}},        {0x0439, {"J", "j", "j"}},         // short i
    {0x041A, {"k", "K", "K"}},        {0x043A, {"K", "k", "k"}},         // ka
    {0x041B, {"l", "L", "L"}},        {0x043B, {"L", "l", "l"}},         // el
    {0x041C, {"m", "M", "M"}},        {0x043C, {"M", "m", "m"}},         // em
    {0x041D, {"n", "N", "N"}},        {0x043D, {"N", "n", "n"}},         // en
    {0x041E, {"o", "O", "O"}},        {0x043E, {"O", "o", "o"}},         // o
    {0x041F, {"p", "P", "P"}},        {0x043F, {"P", "p", "p"}},         // pe
    {0x0420, {"r", "R", "R"}},        {0x0440, {"R", "r", "r"}},         // er
    {0x0421, {"s", "S", "S"}},        {0x0441, {"S", "s", "s"}},         // es
    {0x0422, {"t", "T", "T"}},        {0x0442, {"T", "t", "t"}},         // te
    {0x0423, {"u", "U", "U"}},        {0x0443, {"U", "u", "u"}},         // u
    {0x0424, {"f", "F", "F"}},        {0x0444, {"F", "f", "f"}},         // ef
    {0x0425, {"h", "H", "X"}},        {0x0445, {"H", "h", "x"}},         // ha
    {0x0426, {"c", "C", "C"}},        {0x0446, {"C", "c", "c"}},         // tse
    {0x0427, {"~", "<Ch>", "Ch"}},    {0x0447, {"^", "<ch>", "ch"}},     // che
    {0x0428, {"{", "<Sh>", "Sh"}},    {0x0448, {"[", "<sh>", "sh"}},     // sha
    {0x0429, {"}", "<Shch>", "Shh"}}, {0x0449, {"]", "<shch>", "shh"}},  // shcha
    {0x042A, {"\x7F", "<`>", "``"}},  {0x044A, {"_", "<'>", "``"}},      // hard sign
    {0x042B, {"y", "Y", "Y`"}},       {0x044B, {"Y", "y", "y`"}},        // yeru
    {0x042C, {"x", "X", "`"}},        {0x044C, {"X", "x", "`"}},         // soft sign
    {0x042D, {"|", "<E>", "E`"}},     {0x044D, {"\\", "<e>", "e`"}},     // e
    {0x042E, {"`", "<U>", "Yu"}},     {0x044E, {"@", "<u>", "yu"}},      // yu
    {0x042F, {"q", "Q", "Ya"}},       {0x044F, {"Q", "q", "ya"}},        // ya
};
// clang-format on
static_assert(std::size(letters) == 66);

// The text of letter in the coding of column.
std::string text_of(int column, int letter) {
  for (const LetterRow& row : letters) {
    if (row.code_point == letter)
      return row.text[column];
  }
  ADD_FAILURE() << "no letter U+" << std::hex << letter;
  return {};
}

// What a letter's text reads back as: the letter itself, but for what each
// coding loses by design.
int read_back(int column, int letter) {
  if (seven_bit[column] == koi7 && letter == 0x0451)
    return '#';  // yo, written where KOI8-R has it less 0x80
  if (seven_bit[column] == koi7 && letter == 0x0401)
    return '3';
  if (seven_bit[column] == translit_gost &&
      (letter == 0x042A || letter == 0x042C))
    return letter + 0x20;  // the capital signs are written as the small ones
  return letter;
}

// The letter of each KOI-7 byte 0x40..0x7F.
// clang-format off
constexpr int koi7_letters[64] = {
    /* 0x40 */ 0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
    /* 0x48 */ 0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,
    /* 0x50 */ 0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,
    /* 0x58 */ 0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    /* 0x60 */ 0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,
    /* 0x68 */ 0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,
    /* 0x70 */ 0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
    /* 0x78 */ 0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};
// clang-format on

// What byte b (0x00..0x7F) reads as on its own, followed by a byte that
// goes on with no form.
int alone(int coding, int b) {
  if (coding == koi7) {
    if (b == '$')
      return 0x00A4;  // the currency sign, not the dollar
    return b >= 0x40 ? koi7_letters[b - 0x40] : b;  // 0x7F: the hard sign
  }
  if (coding == translit_gost) {
    switch (b) {
      case 'V':
        return 0x0412;  // ve, where KOI-7 has zhe
      case 'v':
        return 0x0432;
      case 'X':
        return 0x0425;  // kha, where KOI-7 has the soft sign
      case 'x':
        return 0x0445;
      case '`':
        return 0x044C;  // the soft sign
      default:
        break;
    }
  }
  // D and the rest of E: a Latin letter is the KOI-7 letter of its byte with
  // the case exchanged; "h", "q", "w" and "y" too in E, which never writes
  // them alone.
  bool latin = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
  return latin ? koi7_letters[(b ^ 0x20) - 0x40] : b;
}

class SevenBitTest : public harness::CodingTest {
 protected:
  static std::vector<int> decoded(int coding, const std::string& input,
                                  int mode = mode_none) {
    return code_points_of(decode_bytes(coding, input, mode));
  }

  static std::vector<int> unconverted() {
    std::vector<int> out;
    for (const auto& [c, flag] : unconverted_chars)
      out.push_back(c);
    return out;
  }
};

::testing::Message coding_name(int column) {
  return ::testing::Message() << "coding " << codings[seven_bit[column]].letter;
}

TEST_F(SevenBitTest, RegistryGivesEachItsSpelling) {
  for (int n = 0; n < coding_count; ++n) {
    const Family family = codings[n].family;
    bool seven = family == Family::koi7 || family == Family::translit_koi7 ||
                 family == Family::translit_gost;
    EXPECT_EQ(seven_bit_spelling(n) != nullptr, seven) << n;
  }
  for (int column = 0; column < column_count; ++column) {
    SCOPED_TRACE(coding_name(column));
    const SevenBitSpelling* spelling = seven_bit_spelling(seven_bit[column]);
    ASSERT_NE(spelling, nullptr);
    EXPECT_EQ(letter_text(*spelling, koi8r_small_yo), spelling->small_yo);
    EXPECT_EQ(letter_text(*spelling, koi8r_capital_yo), spelling->capital_yo);
    for (int i = 0; i < seven_bit_letter_count; ++i) {
      std::string_view text = letter_text(*spelling, seven_bit_letter_byte(i));
      EXPECT_FALSE(text.empty()) << i;
      for (char b : text) {
        const auto byte = static_cast<unsigned char>(b);
        EXPECT_TRUE(byte > 0 && byte < 0x80) << "a byte above 0x7F in " << text;
      }
    }
  }
}

// All 66 letters, each through the encoder and back through the decoder, in
// every mode: a letter is never missing.
TEST_F(SevenBitTest, EveryLetterThereAndBack) {
  for (int column = 0; column < column_count; ++column) {
    const int coding = seven_bit[column];
    for (const LetterRow& row : letters) {
      for (int mode : harness::all_modes) {
        SCOPED_TRACE(coding_name(column) << ", U+" << std::hex << row.code_point
                                         << ", mode " << mode);
        start_new_run();
        const std::string written =
            encode_code_points(coding, {row.code_point}, mode);
        EXPECT_TRUE(bytes_equal(written, row.text[column]));
        EXPECT_TRUE(unconverted_chars.empty());
        EXPECT_TRUE(code_points_equal(decoded(coding, written, mode),
                                      {read_back(column, row.code_point)}));
      }
    }
  }
}

// Each byte on its own: a NUL after it ends any form it opens. Every byte
// 0x80..0xFF is flagged, 0x80 included; nothing else is.
TEST_F(SevenBitTest, EveryByteDecodes) {
  for (int column = 0; column < column_count; ++column) {
    SCOPED_TRACE(coding_name(column));
    const int coding = seven_bit[column];
    start_new_run();
    std::string input;
    std::vector<int> expected;
    for (int b = 0; b < 256; ++b) {
      input += static_cast<char>(b);
      input += '\0';
      expected.push_back(b >= 0x80 ? '?' : alone(coding, b));
      expected.push_back(0);
    }
    EXPECT_TRUE(code_points_equal(decoded(coding, input), expected));
    for (int b = 0; b < 256; ++b)
      EXPECT_EQ(unmapped_bytes[b], b >= 0x80 ? 1 : 0) << "byte " << b;
    // A seven-bit source records no source bytes.
    EXPECT_TRUE(byte_of_char.empty());
  }
}

// The whole domain of each encoder without a mode: ASCII and the 66 letters
// have a text, every other code unit becomes "?" and is recorded once.
TEST_F(SevenBitTest, EveryCodeUnitEncodes) {
  std::vector<int> units(0x10000);
  for (int c = 0; c < 0x10000; ++c)
    units[c] = c;
  for (int column = 0; column < column_count; ++column) {
    SCOPED_TRACE(coding_name(column));
    std::vector<std::string> text(0x10000, "?");
    for (int c = 0; c < 0x80; ++c)
      text[c] = std::string(1, static_cast<char>(c));
    for (const LetterRow& row : letters)
      text[row.code_point] = row.text[column];
    std::string expected;
    std::vector<int> missing;
    for (int c = 0; c < 0x10000; ++c) {
      expected += text[c];
      if (text[c] == "?" && c != '?')
        missing.push_back(c);
    }
    start_new_run();
    EXPECT_TRUE(
        bytes_equal(encode_code_points(seven_bit[column], units), expected));
    EXPECT_EQ(unconverted(), missing);
  }
}

// The missing-character policy, which writes the same bytes in all three
// codings; what they read back as differs.
TEST_F(SevenBitTest, MissingCharactersInEachMode) {
  const struct {
    std::vector<int> input;
    int mode;
    std::string written;
    std::vector<int> recorded;          // unconverted_chars afterwards
    std::u16string read[column_count];  // the bytes decoded in the same mode
    const char* why;
  } cases[] = {
      {{0x00A4},
       mode_none,
       "?",
       {0x00A4},
       {u"?", u"?", u"?"},
       "the currency sign has no text"},
      {{0x00A4}, mode_s, "o", {}, {u"О", u"о", u"о"}, "its substitution text"},
      {{0x00A4},
       mode_u,
       "[U+00A4]",
       {},
       {u"¤", u"¤", u"¤"},
       "its escape reads back"},
      {{'$'},
       mode_none,
       "$",
       {},
       {u"¤", u"$", u"$"},
       "the dollar is ASCII and written as it is"},
      {{0x2500},
       mode_none,
       "?",
       {0x2500},
       {u"?", u"?", u"?"},
       "box drawing: KOI8-R 0x80, below 0xC0"},
      {{0x2500},
       mode_u,
       "[U+2500]",
       {},
       {u"─", u"─", u"─"},
       "box drawing in mode u"},
      {{0x00A0},
       mode_s,
       " ",
       {},
       {u" ", u" ", u" "},
       "KOI8-R 0x9A, missing: its text in mode s"},
      {{0x4E00},
       mode_s,
       "?",
       {0x4E00},
       {u"?", u"?", u"?"},
       "mode s without a text"},
      {{0x00A3},
       mode_s,
       "<pound>",
       {},
       {u"<ПОУНД>", u"<поунд>", u"<поунд>"},
       "a text of several bytes, all written; \"<p\" opens no form"},
      {{0x00A3}, mode_none, "?", {0x00A3}, {u"?", u"?", u"?"}, "missing"},
      {{0x2116}, mode_s, "No", {}, {u"нО", u"Но", u"Но"}, "a text of letters"},
      {{0x4E00, 0x4E00},
       mode_none,
       "??",
       {0x4E00},
       {u"??", u"??", u"??"},
       "recorded once however often"},
      {{0x4E00},
       mode_u,
       "[U+4E00]",
       {},
       {u"一", u"一", u"一"},
       "outside every table"},
      {{0},
       mode_none,
       "\0"s,
       {},
       {u"\0"s, u"\0"s, u"\0"s},
       "U+0000 is byte 0, not missing"},
      {{'A', '[', 0x7F},
       mode_none,
       "A[\x7F",
       {},
       {u"ашЪ", u"А[\x7F", u"А[\x7F"},
       "ASCII 0x40..0x7F as it is"},
      {{'`', '\'', '$'},
       mode_none,
       "`'$",
       {},
       {u"Ю'¤", u"`'$", u"ь'$"},
       "the grave accent is a letter in C and E"},
      {{'<', 'o', '>'},
       mode_none,
       "<o>",
       {},
       {u"<О>", u"ё", u"<о>"},
       "text that looks like a form of D"},
  };
  for (const auto& row : cases) {
    for (int column = 0; column < column_count; ++column) {
      SCOPED_TRACE(coding_name(column) << ": " << row.why);
      const int coding = seven_bit[column];
      start_new_run();
      const std::string written =
          encode_code_points(coding, row.input, row.mode);
      EXPECT_TRUE(bytes_equal(written, row.written));
      EXPECT_EQ(unconverted(), row.recorded);
      EXPECT_TRUE(code_points_equal(decoded(coding, written, row.mode),
                                    code_point_list(row.read[column])));
    }
  }
}

// What one coding writes for a sequence of characters, and reads back.
struct EncodeCase {
  int coding;
  std::vector<int> input;
  int mode;
  std::string written;
  std::u16string read;  // the bytes decoded in the same mode
  const char* why;
};

TEST_F(SevenBitTest, LettersBesideOtherCharacters) {
  const EncodeCase cases[] = {
      {koi7,
       {0x0416, 0x00A4},
       mode_u,
       "v[U+00A4]",
       u"Ж¤",
       "the currency sign is missing, the letter never escaped"},
      {translit_koi7, {0x0416, 0x00A4}, mode_u, "V[U+00A4]", u"Ж¤", "in D"},
      {translit_gost, {0x0416, 0x00A4}, mode_u, "Zh[U+00A4]", u"Ж¤", "in E"},
      {translit_gost,
       {0x0446, 0x0437},
       mode_none,
       "cz",
       u"ц",
       "tse and ze: one tse"},
      {translit_gost,
       {0x0435, 0x044C},
       mode_none,
       "e`",
       u"э",
       "ie and soft sign: e"},
      {translit_gost,
       {0x0441, 0x0445},
       mode_none,
       "sx",
       u"сх",
       "es and kha stay two"},
      {translit_koi7,
       {0x0441, 0x0445},
       mode_none,
       "sh",
       u"сх",
       "so do they in D, outside the brackets"},
  };
  for (const EncodeCase& row : cases) {
    SCOPED_TRACE(row.why);
    start_new_run();
    const std::string written =
        encode_code_points(row.coding, row.input, row.mode);
    EXPECT_TRUE(bytes_equal(written, row.written));
    EXPECT_TRUE(code_points_equal(decoded(row.coding, written, row.mode),
                                  code_point_list(row.read)));
  }
}

TEST_F(SevenBitTest, OddAndEmptyIntermediateFiles) {
  for (int column = 0; column < column_count; ++column) {
    SCOPED_TRACE(coding_name(column));
    const int coding = seven_bit[column];
    start_new_run();
    // zhe, then a lone last byte, which is dropped
    EXPECT_TRUE(bytes_equal(encode_units(coding, std::string("\x16\x04\x41")),
                            text_of(column, 0x0416)));
    EXPECT_TRUE(bytes_equal(encode_units(coding, std::string()), ""));
    EXPECT_TRUE(decoded(coding, "").empty());
    for (int b = 0; b < 256; ++b)
      EXPECT_EQ(unmapped_bytes[b], 0) << "the end is no byte: " << b;
  }
}

// Inputs every decoder reads, each its own way: escapes, broken escapes and
// the bytes a broken form or escape gives back. The deepest the pushback
// stack gets is seven bytes, those of a broken escape; the debug build
// asserts the limit in unget_byte while the decoders run.
TEST_F(SevenBitTest, EscapesAndWhatIsGivenBack) {
  const struct {
    std::string input;
    int mode;
    std::u16string read[column_count];
    const char* why;
  } cases[] = {
      {"[U+0416]", mode_u, {u"Ж", u"Ж", u"Ж"}, "a whole escape"},
      {"[U+0416]",
       mode_none,
       {u"шу+0416щ", u"[У+0416]", u"[У+0416]"},
       "no escapes are read without a mode"},
      {"[U+0416]",
       mode_s,
       {u"шу+0416щ", u"[У+0416]", u"[У+0416]"},
       "nor in mode s"},
      {"[", mode_u, {u"ш", u"[", u"["}, "a [ as the last byte"},
      {"[U+04", mode_u, {u"шу+04", u"[У+04", u"[У+04"}, "cut in the digits"},
      {"[U+0416",
       mode_u,
       {u"шу+0416", u"[У+0416", u"[У+0416"},
       "cut before the ]"},
      {"[U+04\xC6]",
       mode_u,
       {u"шу+04?щ", u"[У+04?]", u"[У+04?]"},
       "a high byte read ahead is flagged when read again"},
      {"[[U+0041]",
       mode_u,
       {u"шA", u"[A", u"[A"},
       "a broken escape, then a whole one"},
      {"\x80[U+0041]",
       mode_u,
       {u"?A", u"?A", u"?A"},
       "a flagged byte opens no escape"},
      {"a\xE1[U+0416][U+0416x",
       mode_u,
       {u"А?Жшу+0416Ь", u"а?Ж[У+0416ь", u"а?Ж[У+0416х"},
       "a byte, a flagged one, an escape and the longest broken one"},
      {"<s[U+0416]",
       mode_u,
       {u"<СЖ", u"<сЖ", u"<сЖ"},
       "a [ that broke a form opens an escape"},
      {"<[U+0416]>", mode_u, {u"<Ж>", u"<Ж>", u"<Ж>"}, "right after the <"},
      {"[<sh>",
       mode_u,
       {u"ш<СХ>", u"[ш", u"[<ш>"},
       "a < that broke an escape opens a form"},
      {"<[",
       mode_u,
       {u"<ш", u"<[", u"<["},
       "a [ as the last byte of a broken form"},
      // Five bytes of a form given back, the last of them a "[" whose
      // escape reads seven and gives them back.
      {"<shch[U+0416x",
       mode_u,
       {u"<СХЦХшу+0416Ь", u"<схцх[У+0416ь", u"<шч[У+0416х"},
       "a broken form, then a broken escape"},
      {"<shch[U+0416]",
       mode_u,
       {u"<СХЦХЖ", u"<схцхЖ", u"<шчЖ"},
       "a broken form, then an escape"},
      {"Sh[U+0416]",
       mode_u,
       {u"сХЖ", u"СхЖ", u"ШЖ"},
       "a [ after a digraph can open an escape"},
      {"S[U+0416]",
       mode_u,
       {u"сЖ", u"СЖ", u"СЖ"},
       "likewise after a lone opener"},
      {"[Sh",
       mode_u,
       {u"шсХ", u"[Сх", u"[Ш"},
       "a broken escape gives back an opener"},
      {"Sh[U+0041x",
       mode_u,
       {u"сХшу+0041Ь", u"Сх[У+0041ь", u"Ш[У+0041х"},
       "a digraph, then a broken escape"},
      {"Y[U+0041x",
       mode_u,
       {u"ышу+0041Ь", u"Ы[У+0041ь", u"Ы[У+0041х"},
       "a lone opener, then a broken escape"},
  };
  for (const auto& row : cases) {
    for (int column = 0; column < column_count; ++column) {
      SCOPED_TRACE(coding_name(column)
                   << ": " << row.why << ": " << harness::hex_dump(row.input));
      start_new_run();
      EXPECT_TRUE(
          code_points_equal(decoded(seven_bit[column], row.input, row.mode),
                            code_point_list(row.read[column])));
    }
  }
}

TEST_F(SevenBitTest, HighBytesAreFlaggedWhenReadAgain) {
  // "\xFF" breaks D's form off after "<Sh" and ends E's digraph "Sh".
  const std::u16string read[column_count] = {u"<сХ??", u"<Сх??", u"<Ш??"};
  for (int column = 0; column < column_count; ++column) {
    SCOPED_TRACE(coding_name(column));
    start_new_run();
    EXPECT_TRUE(code_points_equal(decoded(seven_bit[column], "<Sh\xFF\x80"),
                                  code_point_list(read[column])));
    for (int b = 0; b < 256; ++b)
      EXPECT_EQ(unmapped_bytes[b], b == 0x80 || b == 0xFF ? 1 : 0) << b;
    EXPECT_TRUE(byte_of_char.empty());
  }
}

// A form, a broken one and an escape placed across the first block edge at
// every offset: the reader refills in the middle of the lookahead, and the
// decoders leave their stretches there.
TEST_F(SevenBitTest, LookaheadAcrossTheBlockEdge) {
  const struct {
    int coding;
    std::string piece;
    int mode;
    std::u16string read;
    const char* why;
  } pieces[] = {
      {koi7, "[U+0416]", mode_u, u"Ж", "an escape"},
      {koi7, "[U+0416x", mode_u, u"шу+0416Ь", "a broken escape"},
      {translit_koi7, "<shch>", mode_none, u"щ", "shcha"},
      {translit_koi7, "<o>", mode_none, u"ё", "yo"},
      {translit_koi7, "<shchx", mode_none, u"<схцхь", "broken before the >"},
      {translit_koi7, "<shch[U+0416]", mode_u, u"<схцхЖ",
       "a broken form, then an escape"},
      {translit_koi7, "<shch[U+0416x", mode_u, u"<схцх[У+0416ь",
       "a broken form, then a broken escape"},
      {translit_gost, "Shh", mode_none, u"Щ", "shcha"},
      {translit_gost, "Shx", mode_none, u"Шх", "sha, then a byte given back"},
      {translit_gost, "``", mode_none, u"ъ", "hard sign"},
      {translit_gost, "Y[U+0041]", mode_u, u"ЫA", "an opener, then an escape"},
  };
  for (const auto& piece : pieces) {
    SCOPED_TRACE(piece.why);
    harness::expect_decoded_across_block_edge(
        piece.coding, piece.piece, piece.mode, code_point_list(piece.read));
  }
}

// Random text of the bytes that matter, some blocks long, through each
// decoder and encoder with their stretches and through the checked path
// alone: the same output and the same records.
TEST_F(SevenBitTest, StretchesWriteWhatTheCheckedPathWrites) {
  constexpr unsigned seed = 1234;
  std::mt19937 random(seed);
  const std::string pieces[] = {
      "<sh>", "<shch>", "<Shch", "<o>", "<'>", "<",  "[U+0416]", "[U+04",
      "Shh",  "SHH",    "sH",    "cz",  "y`",  "``", "`",        "\x80",
      "\xFF", "[",      "\0"s,   "a",   "Z",   " ",  "$",        "#"};
  // Beside the letters: ASCII, and characters missing in every mode or
  // only without one.
  const int others[] = {'?', 'a', '[', ' ', 0, 0x7F, 0x00A4, 0x2500, 0x4E00};
  std::string source;
  std::vector<int> text;
  while (source.size() < 3 * block_size + 17) {
    source += pieces[random() % std::size(pieces)];
    std::size_t pick = random() % (std::size(letters) + std::size(others));
    text.push_back(pick < std::size(letters)
                       ? letters[pick].code_point
                       : others[pick - std::size(letters)]);
  }
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  for (int coding : seven_bit) {
    for (int mode : harness::all_modes) {
      SCOPED_TRACE(testing::Message()
                   << "coding " << coding << ", mode " << mode);
      std::string out[2];
      std::vector<std::int32_t> flagged[2];
      std::string written[2];
      std::vector<int> missing[2];
      for (int checked_only = 0; checked_only < 2; ++checked_only) {
        std::unique_ptr<harness::CheckedPathOnly> checked;
        if (checked_only != 0)
          checked = std::make_unique<harness::CheckedPathOnly>();
        start_new_run();
        out[checked_only] = decode_bytes(coding, source, mode);
        flagged[checked_only].assign(unmapped_bytes, unmapped_bytes + 256);
        start_new_run();
        written[checked_only] = encode_code_points(coding, text, mode);
        missing[checked_only] = unconverted();
      }
      EXPECT_TRUE(bytes_equal(out[0], out[1]));
      EXPECT_EQ(flagged[0], flagged[1]);
      EXPECT_TRUE(bytes_equal(written[0], written[1]));
      EXPECT_EQ(missing[0], missing[1]);
    }
  }
}

// The two passes through the seven-bit codings, as a run makes them.
TEST_F(SevenBitTest, Translations) {
  const struct {
    int source;
    int result;
    std::string input;
    int mode;
    std::string expected;
    const char* why;
  } cases[] = {
      {koi7, koi7, "$", mode_none, "?",
       "\"$\" reads as U+00A4, which KOI-7 lacks"},
      {koi7, koi7, "$", mode_s, "o", "the same in mode s"},
      {koi7, koi7, "$", mode_u, "[U+00A4]", "the same in mode u"},
      {koi7, koi7, "[U+00A4]", mode_u, "[U+00A4]", "and the escape reads back"},
      {koi7, coding::koi8r, "Hello, \x7F!", mode_none,
       "\xC8\xE5\xEC\xEC\xEF, \xFF!",
       "into KOI8-R: capital Latin is small Cyrillic, and the reverse"},
      {coding::koi8r, koi7, "\xA3\xB3\xE1", mode_none, "#3a",
       "yo and capital yo from KOI8-R"},
      {coding::koi8r, koi7, "\x80", mode_none, "?",
       "KOI8-R box drawing is missing"},
      {translit_koi7, translit_gost, "<Shch>i <sh>", mode_none, "Shhi sh",
       "D into E"},
      {translit_gost, translit_koi7, "Shhi sh", mode_none, "<Shch>i <sh>",
       "E into D"},
      {koi7, translit_koi7, "[]^", mode_none, "<sh><shch><ch>", "C into D"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    start_new_run();
    EXPECT_TRUE(bytes_equal(
        translate(row.source, row.result, row.input, row.mode), row.expected));
  }
}

std::string replaced(std::string text, const std::string& from,
                     const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Russian prose through 1C, 1D and 1E and back. The text keeps to ASCII
// punctuation, which every coding carries; what each loses by design is
// spelled out below.
TEST_F(SevenBitTest, ProseThereAndBack) {
  const std::string prose =
      "Ранним утром, когда над рекой ещё стоял туман, старый рыбак Пётр "
      "Ильич вышел из избы и спустился к воде. Щука в этом году клевала "
      "плохо, но он не жаловался: съел кусок чёрного хлеба, выпил горячего "
      "чаю из фляжки и закинул удочку. Вдали шумел лес, кричали журавли, а "
      "на столбе у моста висела старая вывеска: \"ОБЪЕЗД. ЁЛКИ НЕ РУБИТЬ! "
      "ЩЕБЕНЬ - ЭКСКАВАТОРЩИКУ ЮРЕ\". Эх, хорошо жить у реки! Вечером "
      "приехал его друг Цзян, и они до ночи пили чай с мёдом.\n";
  const struct {
    int coding;
    const char* opening;  // the first 20 bytes written
    std::vector<std::pair<std::string, std::string>> losses;
  } cases[] = {
      // Yo as "#" and "3", read back as those signs.
      {koi7, "rANNIM UTROM, KOGDA ", {{"ё", "#"}, {"Ё", "3"}}},
      // Every letter has a form of its own, recognised whole.
      {translit_koi7, "Rannim utrom, kogda ", {}},
      // The capital signs are written as grave accents, like the small
      // ones, and read back small. "Czyan": tse and ze make the digraph
      // "cz", read back as one tse.
      {translit_gost,
       "Rannim utrom, kogda ",
       {{"Ъ", "ъ"}, {"Ь", "ь"}, {"Цзян", "Цян"}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(codings[row.coding].label);
    start_new_run();
    const std::string written = translate(utf8, row.coding, prose);
    EXPECT_TRUE(unconverted_chars.empty());
    EXPECT_EQ(written.substr(0, 20), row.opening);
    std::string expected = prose;
    for (const auto& [from, to] : row.losses)
      expected = replaced(expected, from, to);
    start_new_run();
    EXPECT_TRUE(bytes_equal(translate(row.coding, utf8, written), expected));
  }
}

// D: the bracket forms, recognised whole or not at all.
TEST_F(SevenBitTest, BracketFormsOfD) {
  const struct {
    std::string input;
    std::u16string read;
    const char* why;
  } cases[] = {
      {"<SH>", u"<СХ>", "the h of a form is small"},
      {"<CH>", u"<ЦХ>", "likewise for che"},
      {"<sH>", u"<сХ>", "likewise after a small s"},
      {"<ShCh>", u"<СхЦх>", "only the first letter is a capital"},
      {"<Shc>", u"<Схц>", "broken at the last letter of shcha"},
      {"<shc>", u"<схц>", "all or nothing: no fallback to sha"},
      {"<shchx", u"<схцхь", "broken in place of the >"},
      {"<sh", u"<сх", "cut by the end"},
      {"<", u"<", "a < as the last byte"},
      {"<<sh>", u"<ш", "a < that breaks a form opens the next"},
      {"<sh<o>", u"<схё", "likewise in the middle of a form"},
      {"<x>", u"<ь>", "x opens no form"},
      {"< sh>", u"< сх>", "nothing may stand between"},
      {"<s\0"s, u"<с\0"s, "a NUL breaks a form off"},
      {"<\0>"s, u"<\0>"s, "a NUL right after the <"},
      {"<sh\x80>", u"<сх?>", "a high byte breaks it off, then ?"},
      {"<o>>", u"ё>", "one > belongs to the form"},
      {"<'><`>", u"ъЪ", "the two signs"},
      {"<'", u"<'", "a sign cut by the end"},
      {"Hello", u"Хелло", "Latin text reads back as Cyrillic"},
      {"QVWXYqvwxy", u"ЯЖВЬЫяжвьы", "the KOI-7 rule, not sound"},
      {"$'`[]@^_{|}~\x7F", u"$'`[]@^_{|}~\x7F",
       "signs are themselves; $ is the dollar here"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message()
                 << row.why << ": " << harness::hex_dump(row.input));
    start_new_run();
    EXPECT_TRUE(code_points_equal(decoded(translit_koi7, row.input),
                                  code_point_list(row.read)));
  }
}

// D: every bracket form broken off after each of its bytes, by the end of
// the input, by a byte no form has and by a "<" that opens a form of its
// own. The bytes read ahead are read again as single letters.
TEST_F(SevenBitTest, BracketFormsOfDBrokenAtEachPosition) {
  const int d = 1;  // the column of D
  for (const LetterRow& row : letters) {
    const std::string form = row.text[d];
    if (form[0] != '<')
      continue;
    for (std::size_t cut = 1; cut < form.size(); ++cut) {
      std::vector<int> prefix = {'<'};
      for (std::size_t i = 1; i < cut; ++i)
        prefix.push_back(alone(translit_koi7, form[i]));
      const struct {
        std::string tail;
        std::vector<int> read;
      } tails[] = {
          {"", {}},
          {"!", {'!'}},
          {"<u>", {0x044E}},
      };
      for (const auto& tail : tails) {
        const std::string input = form.substr(0, cut) + tail.tail;
        SCOPED_TRACE(input);
        start_new_run();
        EXPECT_TRUE(code_points_equal(decoded(translit_koi7, input),
                                      concat(prefix, tail.read)));
      }
    }
  }
}

// E: the longest digraph, with its rule for capitals.
TEST_F(SevenBitTest, DigraphsOfE) {
  const struct {
    std::string input;
    std::u16string read;
    const char* why;
  } cases[] = {
      {"SH Sh", u"Ш Ш", "a capital opener takes either case"},
      {"SHH ShH Shh SHh", u"Щ Щ Щ Щ", "likewise for the third"},
      {"CH CZ YO YA YU ZH", u"Ч Ц Ё Я Ю Ж", "all capital"},
      {"sH cH yO zH", u"сХ цХ ыО зХ", "a small opener takes small only"},
      {"sHh shH", u"сХх шХ", "at the third letter too"},
      {"Shhh", u"Щх", "the longest digraph, then the rest alone"},
      {"shc", u"шц", "sha, then a lone c"},
      {"shch", u"шч", "sha, then che"},
      {"S", u"С", "an opener as the last byte"},
      {"Sh", u"Ш", "sha cut by the end before a third"},
      {"cz", u"ц", "tse written the long way is one letter"},
      {"czh", u"цх", "so tse and zhe read back as tse, kha"},
      {"cZ", u"цЗ", "small opener"},
      {"``", u"ъ", "two grave accents"},
      {"```", u"ъь", "three"},
      {"````", u"ъъ", "four"},
      {"`", u"ь", "one"},
      {"e`", u"э", "ie and the soft sign read back as e"},
      {"E` Y` y`", u"Э Ы ы", "the grave accent after a letter"},
      {"y``", u"ыь", "yeru takes one grave accent only"},
      {"e``", u"эь", "e likewise"},
      {"z\0"s, u"з\0"s, "a NUL in place of the h"},
      {"Sh\0h"s, u"Ш\0х"s, "a NUL as third byte"},
      {"Y\x80", u"Ы?", "a high byte ends the digraph, then ?"},
      {"y h w q", u"ы х в я", "letters the encoder never writes alone"},
      {"V v X x", u"В в Х х", "not the KOI-7 letters of these bytes"},
      {"QWJ", u"ЯВЙ", "the KOI-7 rule for the rest"},
      {"Hello", u"Хелло", "Latin text reads back as Cyrillic"},
      {"$'[]", u"$'[]", "signs are themselves"},
      {"@[^_{|}~\x7F", u"@[^_{|}~\x7F",
       "so are the bytes just outside the letters"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message()
                 << row.why << ": " << harness::hex_dump(row.input));
    start_new_run();
    EXPECT_TRUE(code_points_equal(decoded(translit_gost, row.input),
                                  code_point_list(row.read)));
  }
}

}  // namespace
}  // namespace qirva
