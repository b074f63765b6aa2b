/*
 * Exercises the translit_gost coding in both directions: a table of letters there and back,
 * digraphs decoded whole, broken off or split by a block edge, characters encoded under each
 * substitution mode, and a passage of prose taken from UTF-8 and back. Most tests are tables of
 * rows, each run through the harness and compared as bytes or as code points. The runs share
 * global state such as unmapped_bytes and unconverted_chars, so the table loops call start_new_run
 * before each row. Some texts do not survive the round trip, so the expectations give what is read
 * back, which can differ from what was written.
 */
#include "codings/translit_gost.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "state/state.h"
#include "streams/block_file.h"
#include "tests/support/coding_harness.h"

namespace qirva {
namespace {

using harness::bytes_equal;
using harness::code_point_list;
using harness::code_points_equal;
using harness::code_points_of;
using harness::concat;
using harness::decode_bytes;
using harness::encode_code_points;
using harness::translate;

using coding::translit_gost;
using coding::utf8;

class TranslitGostTest : public harness::CodingTest {
 protected:
  // Without a mode a "[" is an ordinary sign, so a row that wants an escape recognised has to pass
  // mode_u.
  static std::vector<int> decoded(const std::string& input,
                                  int mode = mode_none) {
    return code_points_of(decode_bytes(translit_gost, input, mode));
  }
};

// The letter table, capital then small, in alphabetical order, with what
// each sequence reads back as: the two signs have no capitals of their own.
TEST_F(TranslitGostTest, EveryLetterThereAndBack) {
  const struct {
    int code_point;
    const char* written;
    // Kept apart from code_point because the way back is not always the way out: U+042A is written
    // as two grave accents, and those read back as U+044A.
    int read_back;
  } letters[] = {
      {0x0410, "A", 0x0410},   {0x0430, "a", 0x0430},    // a
      {0x0411, "B", 0x0411},   {0x0431, "b", 0x0431},    // be
      {0x0412, "V", 0x0412},   {0x0432, "v", 0x0432},    // ve
      {0x0413, "G", 0x0413},   {0x0433, "g", 0x0433},    // ghe
      {0x0414, "D", 0x0414},   {0x0434, "d", 0x0434},    // de
      {0x0415, "E", 0x0415},   {0x0435, "e", 0x0435},    // ie
      {0x0401, "Yo", 0x0401},  {0x0451, "yo", 0x0451},   // io
      {0x0416, "Zh", 0x0416},  {0x0436, "zh", 0x0436},   // zhe
      {0x0417, "Z", 0x0417},   {0x0437, "z", 0x0437},    // ze
      {0x0418, "I", 0x0418},   {0x0438, "i", 0x0438},    // i
      {0x0419, "J", 0x0419},   {0x0439, "j", 0x0439},    // short i
      {0x041A, "K", 0x041A},   {0x043A, "k", 0x043A},    // ka
      {0x041B, "L", 0x041B},   {0x043B, "l", 0x043B},    // el
      {0x041C, "M", 0x041C},   {0x043C, "m", 0x043C},    // em
      {0x041D, "N", 0x041D},   {0x043D, "n", 0x043D},    // en
      {0x041E, "O", 0x041E},   {0x043E, "o", 0x043E},    // o
      {0x041F, "P", 0x041F},   {0x043F, "p", 0x043F},    // pe
      {0x0420, "R", 0x0420},   {0x0440, "r", 0x0440},    // er
      {0x0421, "S", 0x0421},   {0x0441, "s", 0x0441},    // es
      {0x0422, "T", 0x0422},   {0x0442, "t", 0x0442},    // te
      {0x0423, "U", 0x0423},   {0x0443, "u", 0x0443},    // u
      {0x0424, "F", 0x0424},   {0x0444, "f", 0x0444},    // ef
      {0x0425, "X", 0x0425},   {0x0445, "x", 0x0445},    // ha
      {0x0426, "C", 0x0426},   {0x0446, "c", 0x0446},    // tse
      {0x0427, "Ch", 0x0427},  {0x0447, "ch", 0x0447},   // che
      {0x0428, "Sh", 0x0428},  {0x0448, "sh", 0x0448},   // sha
      {0x0429, "Shh", 0x0429}, {0x0449, "shh", 0x0449},  // shcha
      {0x042A, "``", 0x044A},  {0x044A, "``", 0x044A},   // hard sign
      {0x042B, "Y`", 0x042B},  {0x044B, "y`", 0x044B},   // yeru
      {0x042C, "`", 0x044C},   {0x044C, "`", 0x044C},    // soft sign
      {0x042D, "E`", 0x042D},  {0x044D, "e`", 0x044D},   // e
      {0x042E, "Yu", 0x042E},  {0x044E, "yu", 0x044E},   // yu
      {0x042F, "Ya", 0x042F},  {0x044F, "ya", 0x044F},   // ya
  };
  // The 33 letters in two cases make 66 rows, so a row lost in an edit stops the build.
  static_assert(std::size(letters) == 66);
  for (const auto& row : letters) {
    // The trace gives the code point, since the written form would be ambiguous: the capital and
    // the small hard sign have the same bytes.
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << row.code_point);
    start_new_run();
    EXPECT_TRUE(bytes_equal(encode_code_points(translit_gost, {row.code_point}),
                            row.written));
    EXPECT_TRUE(unconverted_chars.empty());
    // The decoder gets the table's own sequence, not the encoder's output, so a fault in the
    // encoder does not show up here as a second failure.
    EXPECT_TRUE(code_points_equal(decoded(row.written), {row.read_back}));
  }
}

// One input and what it must decode to. The input is a std::string so that it can hold NUL bytes,
// and the expectation is in code points, so no second coding takes part in the comparison.
struct DecodeCase {
  std::string input;
  int mode;
  std::vector<int> expected;
  const char* why;
};

// The decoder takes the longest sequence it can and gives back the byte that did not fit. In
// "shch" the s and h make sha, the c cannot continue it and is read again, and c with h makes che.
// In "czh" the first two bytes are already a whole tse, so the h is left to stand alone as kha,
// although the encoder writes kha as x.
TEST_F(TranslitGostTest, Digraphs) {
  using namespace std::string_literals;
  // Inputs with a NUL inside need the s suffix: built from a plain literal, the string would end
  // at the NUL and the row would test a shorter input. Their expectations are joined with concat
  // for the same reason, with the zero given as a number.
  const DecodeCase cases[] = {
      {"SH Sh", mode_none, code_point_list(u"Ш Ш"),
       "a capital opener takes either case"},
      {"SHH ShH Shh SHh", mode_none, code_point_list(u"Щ Щ Щ Щ"),
       "likewise for the third"},
      {"CH CZ YO YA YU ZH", mode_none, code_point_list(u"Ч Ц Ё Я Ю Ж"),
       "all capital"},
      {"sH cH yO zH", mode_none, code_point_list(u"сХ цХ ыО зХ"),
       "a small opener takes small only"},
      {"sHh shH", mode_none, code_point_list(u"сХх шХ"),
       "at the third letter too"},
      {"Shhh", mode_none, code_point_list(u"Щх"),
       "the longest digraph, then the rest alone"},
      {"shc", mode_none, code_point_list(u"шц"), "sha, then a lone c"},
      {"shch", mode_none, code_point_list(u"шч"), "sha, then che"},
      {"S", mode_none, code_point_list(u"С"), "an opener as the last byte"},
      {"Sh", mode_none, code_point_list(u"Ш"),
       "sha cut by the end before a third"},
      {"cz", mode_none, code_point_list(u"ц"),
       "tse written the long way is one letter"},
      {"czh", mode_none, code_point_list(u"цх"),
       "so tse and zhe read back as tse, kha"},
      {"cZ", mode_none, code_point_list(u"цЗ"), "small opener"},
      {"``", mode_none, code_point_list(u"ъ"), "two grave accents"},
      {"```", mode_none, code_point_list(u"ъь"), "three"},
      {"````", mode_none, code_point_list(u"ъъ"), "four"},
      {"`", mode_none, code_point_list(u"ь"), "one"},
      {"e`", mode_none, code_point_list(u"э"),
       "ie and the soft sign read back as e"},
      {"E` Y` y`", mode_none, code_point_list(u"Э Ы ы"),
       "the grave accent after a letter"},
      {"y``", mode_none, code_point_list(u"ыь"),
       "yeru takes one grave accent only"},
      {"e``", mode_none, code_point_list(u"эь"), "e likewise"},
      {"z\0"s, mode_none, concat(code_point_list(u"з"), {0}),
       "a NUL in place of the h"},
      {"Sh\0h"s, mode_none, concat(code_point_list(u"Ш"), {0, 0x0445}),
       "a NUL as third byte"},
      {"Y\x80", mode_none, code_point_list(u"Ы?"),
       "a high byte ends the digraph, then ?"},
      {"y h w q", mode_none, code_point_list(u"ы х в я"),
       "letters the encoder never writes alone"},
      {"V v X x", mode_none, code_point_list(u"В в Х х"),
       "not the KOI-7 letters of these bytes"},
      {"QWJ", mode_none, code_point_list(u"ЯВЙ"),
       "the KOI-7 rule for the rest"},
      {"Hello", mode_none, code_point_list(u"Хелло"),
       "Latin text reads back as Cyrillic"},
      {"$'[]", mode_none, code_point_list(u"$'[]"), "signs are themselves"},
      {"@[^_{|}~\x7F", mode_none, code_point_list(u"@[^_{|}~\x7F"),
       "so are the bytes just outside the letters"},
      {"Sh[U+0416]", mode_u, code_point_list(u"ШЖ"),
       "a [ after sha can open an escape"},
      {"S[U+0416]", mode_u, code_point_list(u"СЖ"),
       "likewise after a lone opener"},
      {"[U+0416", mode_u, code_point_list(u"[У+0416"),
       "an escape cut by the end"},
      {"[Sh", mode_u, code_point_list(u"[Ш"),
       "a broken escape gives back an opener"},
      // Two bytes of a digraph given back, the last a "[" whose escape
      // reads seven bytes and gives them back: the deepest case.
      {"Sh[U+0041x", mode_u, code_point_list(u"Ш[У+0041х"),
       "a digraph, then a broken escape"},
      {"Y[U+0041x", mode_u, code_point_list(u"Ы[У+0041х"),
       "the same after a lone opener"},
  };
  for (const DecodeCase& row : cases) {
    // The hex dump identifies rows whose NUL or high bytes would not show as text.
    SCOPED_TRACE(testing::Message()
                 << row.why << ": " << harness::hex_dump(row.input));
    start_new_run();
    EXPECT_TRUE(code_points_equal(decoded(row.input, row.mode), row.expected));
  }
}

// The 0xFF is met twice, first as a possible third letter after "Sh" and then on its own once it
// has been given back. The 0x80 after it is read with no digraph open, so the two bytes cover both
// ways to an unmapped byte.
TEST_F(TranslitGostTest, HighBytesAreFlaggedWhenReadAgain) {
  EXPECT_TRUE(
      code_points_equal(decoded("Sh\xFF\x80"), code_point_list(u"Ш??")));
  // All 256 entries are checked, so a mark left on the S or the h, which were part of the
  // lookahead, would fail as well.
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(unmapped_bytes[b], b == 0x80 || b == 0xFF ? 1 : 0) << b;
  EXPECT_TRUE(byte_of_char.empty());
}

// Digraphs and a lone opener placed across the first block edge at every
// offset: the reader refills in the middle of the lookahead.
TEST_F(TranslitGostTest, DigraphsAcrossTheBlockEdge) {
  // Each piece needs at least one byte of lookahead. For "Shx" the x is read as a possible third
  // letter, put back and read again as kha, so the edge can fall before any of these steps. In the
  // last piece the "[" is first read as a possible partner of the Y. The escape then gives U+0041,
  // the Latin letter, where a bare A byte would give U+0410.
  const DecodeCase pieces[] = {
      {"Shh", mode_none, {0x0429}, "shcha"},
      {"Shx", mode_none, code_point_list(u"Шх"), "sha, then a byte given back"},
      {"``", mode_none, {0x044A}, "hard sign"},
      {"Y[U+0041]", mode_u, code_point_list(u"ЫA"),
       "an opener, then an escape"},
  };
  for (const DecodeCase& piece : pieces) {
    SCOPED_TRACE(piece.why);
    harness::expect_decoded_across_block_edge(translit_gost, piece.input,
                                              piece.mode, piece.expected);
  }
}

// A character with no sequence of its own depends on the mode: U+00A3 becomes "<pound>" in mode_s,
// "[U+00A3]" in mode_u and "?" with no mode. Of these three only the mode_u form reads back as the
// same character, because the decoder takes the other two as plain text.
TEST_F(TranslitGostTest, EncoderInEachMode) {
  using namespace std::string_literals;
  const struct {
    std::vector<int> input;
    int mode;
    // A std::string, as the row for U+0000 expects a single zero byte.
    std::string expected;
    std::vector<int> read_back;  // the same bytes decoded in the same mode
    const char* why;
  } cases[] = {
      {{0x00A3},
       mode_s,
       "<pound>",
       code_point_list(u"<поунд>"),
       "a text read as letters"},
      {{0x2116}, mode_s, "No", code_point_list(u"Но"), "likewise"},
      {{0x00A3}, mode_u, "[U+00A3]", {0x00A3}, "an escape reads back"},
      {{0x00A3}, mode_none, "?", {'?'}, "missing"},
      {{0x2500}, mode_none, "?", {'?'}, "KOI8-R box drawing is missing"},
      {{0x0416, 0x00A4},
       mode_u,
       "Zh[U+00A4]",
       {0x0416, 0x00A4},
       "a letter, then"},
      {{'`', '\'', '$'},
       mode_none,
       "`'$",
       code_point_list(u"ь'$"),
       "the grave accent reads as ь"},
      {{0x0446, 0x0437}, mode_none, "cz", {0x0446}, "tse and ze: one tse"},
      {{0x0435, 0x044C}, mode_none, "e`", {0x044D}, "ie and soft sign: e"},
      {{0}, mode_none, "\0"s, {0}, "U+0000 and byte 0"},
      {{0x007F}, mode_none, "\x7F", {0x007F}, "DEL, the last ASCII byte"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    start_new_run();
    const std::string written =
        encode_code_points(translit_gost, row.input, row.mode);
    EXPECT_TRUE(bytes_equal(written, row.expected));
    // What is decoded here is the encoder's real output, so when the bytes above are wrong this
    // check is likely to fail too; look at the first failure first.
    EXPECT_TRUE(code_points_equal(decoded(written, row.mode), row.read_back));
  }
}

// Returns a copy of text with every occurrence of from exchanged for to. The two may differ in
// length. An empty from is not allowed: find would match at each position and the loop would not
// end.
std::string replaced(std::string text, const std::string& from,
                     const std::string& to) {
  // The search goes on after the inserted text, so a to that contains from is not replaced again.
  // With "a" to "aa", "aba" becomes "aaba", the search resumes at 2, finds the last a at 3 and
  // ends with "aabaa".
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Russian prose through 1E and back through E1. The text keeps to ASCII
// punctuation, which passes unchanged; what the transliteration itself
// loses is spelled out below.
TEST_F(TranslitGostTest, ProseThereAndBack) {
  // The words in capitals matter: only the first letter of a sequence is written as a capital, so
  // "ЁЛКИ" goes out as "YoLKI" and must still come back in capitals.
  const std::string prose =
      "Ранним утром, когда над рекой ещё стоял туман, старый рыбак Пётр "
      "Ильич вышел из избы и спустился к воде. Щука в этом году клевала "
      "плохо, но он не жаловался: съел кусок чёрного хлеба, выпил горячего "
      "чаю из фляжки и закинул удочку. Вдали шумел лес, кричали журавли, а "
      "на столбе у моста висела старая вывеска: \"ОБЪЕЗД. ЁЛКИ НЕ РУБИТЬ! "
      "ЩЕБЕНЬ - ЭКСКАВАТОРЩИКУ ЮРЕ\". Вечером приехал его друг Цзян, и они "
      "до ночи пили чай с мёдом.\n";
  const std::string written = translate(utf8, translit_gost, prose);
  // Checked before start_new_run, while the list still belongs to the encoding pass.
  EXPECT_TRUE(unconverted_chars.empty());
  // These 30 bytes stand for the first 30 characters, one byte each. They stop just before "ещё",
  // where the first longer sequences, "shh" and "yo", begin.
  EXPECT_EQ(written.substr(0, 30), "Rannim utrom, kogda nad rekoj ");
  start_new_run();
  // The capital signs are written as grave accents, like the small ones,
  // and read back small. "Czyan": tse and ze make the digraph "cz", read
  // back as one tse. Ie before the soft sign, written "e`", would read back
  // as e; Russian spelling never puts them together, so the text has none
  // (EncoderInEachMode shows it).
  std::string expected = replaced(prose, "Ъ", "ъ");
  expected = replaced(expected, "Ь", "ь");
  expected = replaced(expected, "Цзян", "Цян");
  // Guards the test itself: if the prose were edited so that no replacement applied, it would no
  // longer show any of the losses. It does not prove that each of the three applied.
  EXPECT_NE(expected, prose);
  EXPECT_TRUE(bytes_equal(translate(translit_gost, utf8, written), expected));
}

}  // namespace
}  // namespace qirva
