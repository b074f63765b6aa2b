#include "codings/translit_koi7.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "codings/koi7.h"
#include "state/state.h"
#include "streams/block_file.h"
#include "streams/lookahead.h"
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

using coding::translit_koi7;
using coding::utf8;

class TranslitKoi7Test : public harness::CodingTest {
 protected:
  static std::vector<int> decoded(const std::string& input,
                                  int mode = mode_none) {
    return code_points_of(decode_bytes(translit_koi7, input, mode));
  }
};

struct Letter {
  int code_point;
  const char* written;
};

// The letter table, capital then small, in alphabetical order.
const Letter letters[] = {
    {0x0410, "A"},      {0x0430, "a"},       // a
    {0x0411, "B"},      {0x0431, "b"},       // be
    {0x0412, "W"},      {0x0432, "w"},       // ve
    {0x0413, "G"},      {0x0433, "g"},       // ghe
    {0x0414, "D"},      {0x0434, "d"},       // de
    {0x0415, "E"},      {0x0435, "e"},       // ie
    {0x0401, "<O>"},    {0x0451, "<o>"},     // io
    {0x0416, "V"},      {0x0436, "v"},       // zhe
    {0x0417, "Z"},      {0x0437, "z"},       // ze
    {0x0418, "I"},      {0x0438, "i"},       // i
    {0x0419, "J"},      {0x0439, "j"},       // short i
    {0x041A, "K"},      {0x043A, "k"},       // ka
    {0x041B, "L"},      {0x043B, "l"},       // el
    {0x041C, "M"},      {0x043C, "m"},       // em
    {0x041D, "N"},      {0x043D, "n"},       // en
    {0x041E, "O"},      {0x043E, "o"},       // o
    {0x041F, "P"},      {0x043F, "p"},       // pe
    {0x0420, "R"},      {0x0440, "r"},       // er
    {0x0421, "S"},      {0x0441, "s"},       // es
    {0x0422, "T"},      {0x0442, "t"},       // te
    {0x0423, "U"},      {0x0443, "u"},       // u
    {0x0424, "F"},      {0x0444, "f"},       // ef
    {0x0425, "H"},      {0x0445, "h"},       // ha
    {0x0426, "C"},      {0x0446, "c"},       // tse
    {0x0427, "<Ch>"},   {0x0447, "<ch>"},    // che
    {0x0428, "<Sh>"},   {0x0448, "<sh>"},    // sha
    {0x0429, "<Shch>"}, {0x0449, "<shch>"},  // shcha
    {0x042A, "<`>"},    {0x044A, "<'>"},     // hard sign
    {0x042B, "Y"},      {0x044B, "y"},       // yeru
    {0x042C, "X"},      {0x044C, "x"},       // soft sign
    {0x042D, "<E>"},    {0x044D, "<e>"},     // e
    {0x042E, "<U>"},    {0x044E, "<u>"},     // yu
    {0x042F, "Q"},      {0x044F, "q"},       // ya
};
static_assert(std::size(letters) == 66);

TEST_F(TranslitKoi7Test, EveryLetterThereAndBack) {
  for (const Letter& row : letters) {
    SCOPED_TRACE(row.written);
    start_new_run();
    EXPECT_TRUE(bytes_equal(encode_code_points(translit_koi7, {row.code_point}),
                            row.written));
    EXPECT_TRUE(unconverted_chars.empty());
    EXPECT_TRUE(code_points_equal(decoded(row.written), {row.code_point}));
  }
}

struct DecodeCase {
  std::string input;
  int mode;
  std::vector<int> expected;
  const char* why;
};

TEST_F(TranslitKoi7Test, BracketForms) {
  using namespace std::string_literals;
  const DecodeCase cases[] = {
      {"<SH>", mode_none, code_point_list(u"<СХ>"), "the h of a form is small"},
      {"<CH>", mode_none, code_point_list(u"<ЦХ>"), "likewise for che"},
      {"<sH>", mode_none, code_point_list(u"<сХ>"), "likewise after a small s"},
      {"<ShCh>", mode_none, code_point_list(u"<СхЦх>"),
       "only the first letter is a capital"},
      {"<Shc>", mode_none, code_point_list(u"<Схц>"),
       "broken at the last letter of shcha"},
      {"<shc>", mode_none, code_point_list(u"<схц>"),
       "all or nothing: no fallback to sha"},
      {"<shchx", mode_none, code_point_list(u"<схцхь"),
       "broken in place of the >"},
      {"<sh", mode_none, code_point_list(u"<сх"), "cut by the end"},
      {"<", mode_none, code_point_list(u"<"), "a < as the last byte"},
      {"<<sh>", mode_none, code_point_list(u"<ш"),
       "a < that breaks a form opens the next"},
      {"<sh<o>", mode_none, code_point_list(u"<схё"),
       "likewise in the middle of a form"},
      {"<x>", mode_none, code_point_list(u"<ь>"), "x opens no form"},
      {"< sh>", mode_none, code_point_list(u"< сх>"),
       "nothing may stand between"},
      {"<s\0"s, mode_none, concat(code_point_list(u"<с"), {0}),
       "a NUL breaks a form off"},
      {"<\0>"s, mode_none, concat(code_point_list(u"<"), {0, '>'}),
       "a NUL right after the <"},
      {"<sh\x80>", mode_none, code_point_list(u"<сх?>"),
       "a high byte breaks it off, then ?"},
      {"<o>>", mode_none, code_point_list(u"ё>"), "one > belongs to the form"},
      {"<'><`>", mode_none, code_point_list(u"ъЪ"), "the two signs"},
      {"<'", mode_none, code_point_list(u"<'"), "a sign cut by the end"},
      {"Hello", mode_none, code_point_list(u"Хелло"),
       "Latin text reads back as Cyrillic"},
      {"QVWXYqvwxy", mode_none, code_point_list(u"ЯЖВЬЫяжвьы"),
       "the KOI-7 rule, not sound"},
      {"$'`[]@^_{|}~\x7F", mode_none, code_point_list(u"$'`[]@^_{|}~\x7F"),
       "signs are themselves; $ is the dollar here"},
      {"[U+0416]", mode_none, code_point_list(u"[У+0416]"),
       "no escapes are read without a mode"},
  };
  for (const DecodeCase& row : cases) {
    SCOPED_TRACE(testing::Message()
                 << row.why << ": " << harness::hex_dump(row.input));
    start_new_run();
    EXPECT_TRUE(code_points_equal(decoded(row.input, row.mode), row.expected));
  }
}

// Every bracket form broken off after each of its bytes, by the end of the
// input, by a byte no form has and by a "<" that opens a form of its own.
// The bytes read ahead are read again as single letters.
TEST_F(TranslitKoi7Test, FormsBrokenAtEachPosition) {
  auto alone = [](char b) -> int {
    switch (b) {
      // clang-format off
      case 's': return 0x0441;  case 'S': return 0x0421;
      case 'c': return 0x0446;  case 'C': return 0x0426;
      case 'h': return 0x0445;
      case 'e': return 0x0435;  case 'E': return 0x0415;
      case 'o': return 0x043E;  case 'O': return 0x041E;
      case 'u': return 0x0443;  case 'U': return 0x0423;
      default:  return b;  // ' and `
        // clang-format on
    }
  };
  for (const Letter& row : letters) {
    const std::string form = row.written;
    if (form[0] != '<')
      continue;
    for (std::size_t cut = 1; cut < form.size(); ++cut) {
      std::vector<int> prefix = {'<'};
      for (std::size_t i = 1; i < cut; ++i)
        prefix.push_back(alone(form[i]));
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
        EXPECT_TRUE(
            code_points_equal(decoded(input), concat(prefix, tail.read)));
      }
    }
  }
}

TEST_F(TranslitKoi7Test, HighBytesAreFlaggedWhenReadAgain) {
  EXPECT_TRUE(code_points_equal(decoded("<\xFF\x80"), code_point_list(u"<??")));
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(unmapped_bytes[b], b == 0x80 || b == 0xFF ? 1 : 0) << b;
  EXPECT_TRUE(byte_of_char.empty());
}

TEST_F(TranslitKoi7Test, EscapesInAndAfterBrokenForms) {
  const DecodeCase cases[] = {
      {"[U+0416]", mode_u, code_point_list(u"Ж"), "an escape"},
      {"<s[U+0416]", mode_u, code_point_list(u"<сЖ"),
       "a [ that broke a form opens an escape"},
      {"<[U+0416]>", mode_u, code_point_list(u"<Ж>"), "right after the <"},
      {"[<sh>", mode_u, code_point_list(u"[ш"),
       "a < that broke an escape opens a form"},
      {"[U+0416", mode_u, code_point_list(u"[У+0416"),
       "an escape cut by the end"},
      {"<[", mode_u, code_point_list(u"<["),
       "a [ as the last byte of a broken form"},
      // The deepest the stack gets: five bytes of a form given back, the
      // last of them a "[" whose escape reads seven and gives them back.
      {"<shch[U+0416x", mode_u, code_point_list(u"<схцх[У+0416ь"),
       "a broken form, then a broken escape"},
      {"<shch[U+0416]", mode_u, code_point_list(u"<схцхЖ"),
       "a broken form, then an escape"},
  };
  for (const DecodeCase& row : cases) {
    SCOPED_TRACE(row.why);
    start_new_run();
    EXPECT_TRUE(code_points_equal(decoded(row.input, row.mode), row.expected));
  }
}

// The deepest case above at the level of the stream: what a broken form
// gives back, then the broken escape at its last byte. The stack holds at
// most seven bytes at any point; the debug build also asserts its limit in
// unget_byte while the decoders run.
TEST_F(TranslitKoi7Test, PushbackStaysWithinItsTwelveBytes) {
  {
    std::FILE* f = std::fopen("deep-input", "wb");
    std::fputs("<shch[U+0416x", f);
    std::fclose(f);
  }
  substitution_mode = mode_u;
  ASSERT_TRUE(BlockReader.open_read("deep-input"));
  Fetch first = fetch_seven_bit();
  ASSERT_EQ(first.value, '<');
  LookaheadBuffer form;
  for (int i = 0; i < 5; ++i) {
    int b;
    read_append(form, b);
  }
  unread_string(form);  // "shch[" broke off at the "["
  int deepest = BlockReader.pushed_count();
  for (;;) {
    Fetch in = fetch_seven_bit();
    if (in.kind == Fetch::end)
      break;
    deepest = std::max(deepest, BlockReader.pushed_count());
  }
  BlockReader.close_read();
  EXPECT_EQ(deepest, 7);
  EXPECT_LE(deepest, pushback_size);
}

// A form, a broken form and an escape placed across the first block edge at
// every offset: the reader refills in the middle of the lookahead.
TEST_F(TranslitKoi7Test, FormsAcrossTheBlockEdge) {
  const DecodeCase pieces[] = {
      {"<shch>", mode_none, {0x0449}, "shcha"},
      {"<o>", mode_none, {0x0451}, "yo"},
      {"<shchx", mode_none, code_point_list(u"<схцхь"), "broken before the >"},
      {"<shch[U+0416]", mode_u, code_point_list(u"<схцхЖ"),
       "a broken form, then an escape"},
  };
  for (const DecodeCase& piece : pieces) {
    SCOPED_TRACE(piece.why);
    harness::expect_decoded_across_block_edge(translit_koi7, piece.input,
                                              piece.mode, piece.expected);
  }
}

TEST_F(TranslitKoi7Test, EncoderInEachMode) {
  using namespace std::string_literals;
  const struct {
    std::vector<int> input;
    int mode;
    std::string expected;
    std::vector<int> read_back;  // the same bytes decoded in the same mode
    const char* why;
  } cases[] = {
      {{0x00A3},
       mode_s,
       "<pound>",
       code_point_list(u"<поунд>"),
       "\"<p\" opens no form"},
      {{0x00A3}, mode_u, "[U+00A3]", {0x00A3}, "an escape reads back"},
      {{0x00A3}, mode_none, "?", {'?'}, "missing"},
      {{0x2500}, mode_none, "?", {'?'}, "KOI8-R box drawing is missing"},
      {{0x0416, 0x00A4},
       mode_u,
       "V[U+00A4]",
       {0x0416, 0x00A4},
       "the currency sign is missing, the letter never escaped"},
      {{'$'}, mode_none, "$", {'$'}, "the dollar stays the dollar"},
      {{'<', 'o', '>'},
       mode_none,
       "<o>",
       {0x0451},
       "text that looks like a form"},
      {{0}, mode_none, "\0"s, {0}, "U+0000 and byte 0"},
      {{0x007F}, mode_none, "\x7F", {0x007F}, "DEL, the last ASCII byte"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    start_new_run();
    const std::string written =
        encode_code_points(translit_koi7, row.input, row.mode);
    EXPECT_TRUE(bytes_equal(written, row.expected));
    EXPECT_TRUE(code_points_equal(decoded(written, row.mode), row.read_back));
  }
}

// Russian prose through 1D and back through D1 comes back as it was: every
// letter has a form of its own, and the forms are recognised whole. What
// would be lost is what KOI-7 lacks (guillemets, dashes), so the text keeps
// to ASCII punctuation.
TEST_F(TranslitKoi7Test, ProseThereAndBack) {
  const std::string prose =
      "Ранним утром, когда над рекой ещё стоял туман, старый рыбак Пётр "
      "Ильич вышел из избы и спустился к воде. Щука в этом году клевала "
      "плохо, но он не жаловался: съел кусок чёрного хлеба, выпил горячего "
      "чаю из фляжки и закинул удочку. Вдали шумел лес, кричали журавли, а "
      "на столбе у моста висела старая вывеска: \"ОБЪЕЗД. ЁЛКИ НЕ РУБИТЬ! "
      "ЩЕБЕНЬ - ЭКСКАВАТОРЩИКУ ЮРЕ\". Эх, хорошо жить у реки!\n";
  const std::string written = translate(utf8, translit_koi7, prose);
  EXPECT_TRUE(unconverted_chars.empty());
  EXPECT_EQ(written.substr(0, 30), "Rannim utrom, kogda nad rekoj ");
  start_new_run();
  EXPECT_TRUE(bytes_equal(translate(translit_koi7, utf8, written), prose));
}

}  // namespace
}  // namespace qirva
