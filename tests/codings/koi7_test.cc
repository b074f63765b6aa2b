/*
 * Checks KOI-7 in both directions: whole inputs go through the decoder and the encoder, alone and
 * chained as a translation, and fetch_seven_bit is also called directly on an opened file. Besides
 * the output, the tests look at what a run records on the side, the characters without a byte and
 * the bytes without a character. Those records are shared by the process and pile up within a run,
 * so tests with several rows call start_new_run before each row.
 */
#include "codings/koi7.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry.h"
#include "state/state.h"
#include "streams/block_file.h"
#include "tests/support/coding_harness.h"

namespace qirva {
namespace {

using harness::bytes_equal;
using harness::code_point_list;
using harness::code_points_equal;
using harness::code_points_of;
using harness::decode_bytes;
using harness::encode_code_points;
using harness::encode_units;

using coding::koi7;

// The letter of each byte 0x40..0x7F, written out rather than taken from
// koi8r_table, so that a wrong table or a wrong offset shows.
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

class Koi7Test : public harness::CodingTest {
 protected:
  // Decodes input to the intermediate form and lists its code points, so that expectations can be
  // written as numbers and not as bytes of that form.
  static std::vector<int> decoded(const std::string& input,
                                  int mode = mode_none) {
    return code_points_of(decode_bytes(koi7, input, mode));
  }

  // Lists the recorded characters without their flags, in the order of the container.
  // EveryCodeUnitEncodes compares this with an ascending list, so it relies on that order being
  // ascending.
  static std::vector<int> unconverted() {
    std::vector<int> out;
    for (const auto& [c, flag] : unconverted_chars)
      out.push_back(c);
    return out;
  }
};

// All 66 letters, each through the encoder and back through the decoder. Yo
// and capital yo have no letter byte: they are written as "#" and "3" and
// read back as those signs.
TEST_F(Koi7Test, EveryLetterThereAndBack) {
  // What is written and what is read back are separate fields because yo does not survive the
  // trip: U+0451 becomes "#", and "#" decodes as itself.
  struct Row {
    int letter;
    char written;
    int read_back;
  };
  std::vector<Row> rows;
  // These 64 bytes give 64 rows, and the two forms of yo below bring them to 66. Byte 0x41, for
  // one, is entry 1 of the table, U+0430.
  for (int b = 0x40; b <= 0x7F; ++b)
    rows.push_back(
        {koi7_letters[b - 0x40], static_cast<char>(b), koi7_letters[b - 0x40]});
  rows.push_back({0x0451, '#', '#'});  // yo
  rows.push_back({0x0401, '3', '3'});  // capital yo
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << row.letter);
    start_new_run();
    const std::string written = encode_code_points(koi7, {row.letter});
    EXPECT_TRUE(bytes_equal(written, std::string(1, row.written)));
    EXPECT_TRUE(unconverted_chars.empty());
    EXPECT_TRUE(code_points_equal(decoded(written), {row.read_back}));
  }
}

TEST_F(Koi7Test, EveryByteDecodes) {
  const std::vector<int> got = decoded(harness::all_bytes());
  // The loop indexes got by byte value, so a wrong size has to stop the test before it.
  ASSERT_EQ(got.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
    // Bytes below 0x40 stand for themselves, apart from the dollar; the branches below replace
    // this value for the others.
    int expected = b;
    if (b == '$')
      expected = 0x00A4;  // the currency sign, not the dollar
    else if (b >= 0x40 && b <= 0x7F)
      expected = koi7_letters[b - 0x40];  // 0x7F included: the hard sign
    else if (b >= 0x80)
      expected = '?';
    EXPECT_EQ(got[b], expected);
    // Every byte 0x80..0xFF is flagged, 0x80 included; nothing else is.
    EXPECT_EQ(unmapped_bytes[b], b >= 0x80 ? 1 : 0);
  }
  // A seven-bit source records no source bytes.
  EXPECT_TRUE(byte_of_char.empty());
}

// The whole domain of the encoder without a mode: ASCII and the 66 letters have
// a byte, every other code unit becomes "?" and is recorded once.
TEST_F(Koi7Test, EveryCodeUnitEncodes) {
  // Every 16-bit value is tried, lone surrogates included, and the index doubles as the code unit.
  // expected starts as all "?" and the loops below overwrite the positions that have a byte.
  std::vector<int> units(0x10000);
  std::string expected(0x10000, '?');
  for (int c = 0; c < 0x10000; ++c)
    units[c] = c;
  for (int c = 0; c < 0x80; ++c)
    expected[c] = static_cast<char>(c);
  // A letter shares its byte with an ASCII character: U+0430 and "A" are both written as 0x41.
  // Encoded ASCII letters are therefore read back as Cyrillic ones.
  for (int b = 0x40; b <= 0x7F; ++b)
    expected[koi7_letters[b - 0x40]] = static_cast<char>(b);
  expected[0x0451] = '#';
  expected[0x0401] = '3';
  EXPECT_TRUE(bytes_equal(encode_code_points(koi7, units), expected));
  std::vector<int> missing;
  for (int c = 0; c < 0x10000; ++c) {
    // The question mark itself also comes out as "?", but as its own byte, so it must not count as
    // missing.
    if (expected[c] == '?' && c != '?')
      missing.push_back(c);
  }
  EXPECT_EQ(unconverted(), missing);
}

struct EncodeCase {
  std::vector<int> input;
  int mode;
  std::string expected;
  std::vector<int> recorded;  // unconverted_chars afterwards
  const char* why;
};

TEST_F(Koi7Test, MissingCharactersInEachMode) {
  using namespace std::string_literals;
  // The U+0000 row needs the s suffix on its expected string: a plain literal would end at the
  // zero byte and expect an empty output. The rows with a substitute or an escape expect nothing
  // recorded, since only a character that ends up as "?" for want of a byte is.
  const EncodeCase cases[] = {
      {{0x00A4}, mode_none, "?", {0x00A4}, "the currency sign has no byte"},
      {{0x00A4}, mode_s, "o", {}, "its substitution text"},
      {{0x00A4}, mode_u, "[U+00A4]", {}, "its escape"},
      {{'$'}, mode_none, "$", {}, "the dollar is ASCII and written as it is"},
      {{0x2500},
       mode_none,
       "?",
       {0x2500},
       "box drawing: KOI8-R 0x80, below 0xC0"},
      {{0x2500}, mode_u, "[U+2500]", {}, "box drawing in mode u"},
      {{0x00A0}, mode_s, " ", {}, "KOI8-R 0x9A, missing: its text in mode s"},
      {{0x4E00}, mode_s, "?", {0x4E00}, "mode s without a text"},
      {{0x00A3}, mode_s, "<pound>", {}, "a text of several bytes, all written"},
      {{0x4E00, 0x4E00},
       mode_none,
       "??",
       {0x4E00},
       "recorded once however often"},
      {{0x4E00}, mode_u, "[U+4E00]", {}, "outside every table"},
      {{0x0416}, mode_u, "v", {}, "a letter is never escaped"},
      {{0}, mode_none, "\0"s, {}, "U+0000 is byte 0, not missing"},
      {{'A', '[', 0x7F}, mode_none, "A[\x7F", {}, "ASCII 0x40..0x7F as it is"},
  };
  for (const EncodeCase& row : cases) {
    SCOPED_TRACE(row.why);
    start_new_run();
    EXPECT_TRUE(bytes_equal(encode_code_points(koi7, row.input, row.mode),
                            row.expected));
    EXPECT_EQ(unconverted(), row.recorded);
  }
}

TEST_F(Koi7Test, OddAndEmptyIntermediateFiles) {
  // A code unit is two bytes, low byte first: 16 04 is U+0416, written as "v". The third byte is
  // half a unit at the end of the input and yields nothing.
  EXPECT_TRUE(
      bytes_equal(encode_units(koi7, std::string("\x16\x04\x41")), "v"));
  EXPECT_TRUE(bytes_equal(encode_units(koi7, std::string()), ""));
  EXPECT_TRUE(decoded("").empty());
}

struct DecodeCase {
  std::string input;
  int mode;
  std::vector<int> expected;
  const char* why;
};

TEST_F(Koi7Test, EscapesInModeU) {
  // When an escape breaks off, only its "[" is decoded at once, as U+0448, and what was read after
  // it is read again. That is why "[U+04" still gives all its letters, and why the second "[" of
  // "[[U+0041]" can open an escape of its own.
  const DecodeCase cases[] = {
      {"[U+0416]", mode_u, code_point_list(u"Ж"), "a whole escape"},
      {"[U+0416]", mode_none, code_point_list(u"шу+0416щ"),
       "no mode: letters, signs, digits"},
      {"[U+0416]", mode_s, code_point_list(u"шу+0416щ"), "mode s likewise"},
      {"[", mode_u, code_point_list(u"ш"), "a [ as the last byte"},
      {"[U+04", mode_u, code_point_list(u"шу+04"), "cut by the end"},
      {"[U+04\xC6]", mode_u, code_point_list(u"шу+04?щ"),
       "a high byte read ahead is flagged when read again"},
      {"[[U+0041]", mode_u, code_point_list(u"шA"),
       "a broken escape, then a whole one"},
      {"\x80[U+0041]", mode_u, code_point_list(u"?A"),
       "a flagged byte opens no escape"},
  };
  for (const DecodeCase& row : cases) {
    SCOPED_TRACE(row.why);
    start_new_run();
    EXPECT_TRUE(code_points_equal(decoded(row.input, row.mode), row.expected));
  }
}

// fetch_seven_bit on its own: its three outcomes, and what a broken escape
// leaves on the pushback stack for the decoder to read again.
class FetchSevenBitTest : public Koi7Test {
 protected:
  // The tests leave the input open, so it is closed here, ahead of the base class's own clean-up.
  // The framework calls this after a failed assertion too.
  void TearDown() override {
    BlockReader.close_read();
    Koi7Test::TearDown();
  }

  // Puts text in a file and opens BlockReader on it, which has to happen before the first fetch.
  // Binary mode keeps the bytes as given on platforms that translate line ends. The function
  // returns void because ASSERT_TRUE requires it.
  static void open_on(const std::string& text) {
    std::FILE* f = std::fopen("fetch-input", "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    ASSERT_TRUE(BlockReader.open_read("fetch-input"));
  }
};

TEST_F(FetchSevenBitTest, Outcomes) {
  // fetch_seven_bit takes no mode argument and goes by this global; escapes are recognized only in
  // mode u.
  substitution_mode = mode_u;
  open_on("a\xE1[U+0416][U+0416x");
  // The values are still bytes, not letters: "a" comes back as 0x61, and turning it into U+0410 is
  // left to the decoder. The second escape has "x" where "]" belongs, so after its "[" the seven
  // bytes "U+0416x" go back, and each later fetch takes one of them.
  const struct {
    Fetch::Kind kind;
    int value;
    int pushed;  // pushed_count() afterwards
  } expected[] = {
      {Fetch::byte, 'a', 0},
      {Fetch::byte, '?', 0},  // 0xE1 flagged
      {Fetch::code_point, 0x0416, 0},
      {Fetch::byte, '[', 7},  // "U+0416x" given back, the most any reads
      {Fetch::byte, 'U', 6},
      {Fetch::byte, '+', 5},
  };
  for (const auto& want : expected) {
    Fetch got = fetch_seven_bit();
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.value, want.value);
    EXPECT_EQ(BlockReader.pushed_count(), want.pushed);
  }
  EXPECT_EQ(unmapped_bytes[0xE1], 1);
  // Five bytes are still pushed back at this point, "0416x"; they have to run out before the end
  // is reported.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(fetch_seven_bit().kind, Fetch::byte);
  EXPECT_EQ(fetch_seven_bit().kind, Fetch::end);
  // Asking again after the end gives the end again.
  EXPECT_EQ(fetch_seven_bit().kind, Fetch::end);
}

TEST_F(FetchSevenBitTest, EndIsNeitherWrittenNorFlagged) {
  open_on("");
  Fetch got = fetch_seven_bit();
  EXPECT_EQ(got.kind, Fetch::end);
  // A flag at any index would mean that the end had been handled as a byte.
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(unmapped_bytes[b], 0);
}

// The two passes through coding C, as a run makes them.
TEST_F(Koi7Test, Translations) {
  // A row's outcome follows from both passes. In "Hello" the "H" is byte 48, read as U+0445 and
  // written in KOI8-R as C8; the other letters likewise gain 0x80, while the comma, the space and
  // the exclamation mark stay as they are.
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
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    start_new_run();
    EXPECT_TRUE(bytes_equal(
        harness::translate(row.source, row.result, row.input, row.mode),
        row.expected));
  }
}

}  // namespace
}  // namespace qirva
