#include "codings/unicode_escape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "registry/state.h"
#include "streams/block_file.h"
#include "tests/support/coding_harness.h"

namespace qirva {
namespace {

using harness::code_points_equal;
using harness::code_points_of;
using harness::concat;
using harness::decode_bytes;

constexpr int cp1251 = 5;

// The code points of a text whose bytes are all below 0x80.
std::vector<int> ascii(const std::string& text) {
  return std::vector<int>(text.begin(), text.end());
}

class UnicodeEscapeTest : public harness::CodingTest {};

struct EscapeCase {
  std::string input;  // CP1251
  int mode;
  std::vector<int> expected;
  const char* why;
};

TEST_F(UnicodeEscapeTest, EscapesThroughTheSingleByteDecoder) {
  using namespace std::string_literals;
  const EscapeCase cases[] = {
      {"[U+0416]", 2, {0x0416}, "a complete escape is one character"},
      {"[U+0041]", 2, {'A'}, "an escape of a character the coding has"},
      {"[U+0000]"s, 2, {0}, "U+0000"},
      {"[U+FFFF]", 2, {0xFFFF}, "the highest value"},
      {"[U+D800]", 2, {0xD800}, "a surrogate passes like any value"},
      {"[U+09AF]", 2, {0x09AF}, "digits and letters mixed"},
      {"x[U+0416]y", 2, {'x', 0x0416, 'y'}, "inside text"},
      {"[U+0416][U+0417]", 2, {0x0416, 0x0417}, "two in a row"},
      {"[U+0416]\xC6", 2, {0x0416, 0x0416}, "a table byte right after"},
      {"[u+0416]", 2, ascii("[u+0416]"), "lower-case u"},
      {"[U+04a0]", 2, ascii("[U+04a0]"), "lower-case hex digit"},
      {"[U+041]", 2, ascii("[U+041]"), "three digits, then ]"},
      {"[U+04160]", 2, ascii("[U+04160]"), "five digits"},
      {"[U-0416]", 2, ascii("[U-0416]"), "- for +"},
      {"[V+0416]", 2, ascii("[V+0416]"), "V for U"},
      {"[U+0416)", 2, ascii("[U+0416)"), ") for ]"},
      {"[U+0041x", 2, ascii("[U+0041x"), "x for ]: all eight characters"},
      {"[U+04G6]", 2, ascii("[U+04G6]"), "G is no hex digit"},
      {"[[U+0041]", 2, {'[', 'A'}, "a [ that breaks one escape starts another"},
      {"[U+[U+0041]", 2, concat(ascii("[U+"), {'A'}),
       "a [ in place of a digit"},
      {"[U+0041[U+0042]", 2, concat(ascii("[U+0041"), {'B'}),
       "a [ in place of the ]"},
      {"[U+04\xC6]",
       2,
       {'[', 'U', '+', '0', '4', 0x0416, ']'},
       "a high byte read ahead goes back through the table"},
      {"[U+00\0]"s,
       2,
       {'[', 'U', '+', '0', '0', 0, ']'},
       "a NUL read ahead is given back like any byte"},
      {"[\0U+0041]"s,
       2,
       {'[', 0, 'U', '+', '0', '0', '4', '1', ']'},
       "a NUL right after the ["},
      {"[U+00", 2, ascii("[U+00"), "cut by the end after two digits"},
      {"[U+0041", 2, ascii("[U+0041"), "cut by the end before the ]"},
      {"[U+", 2, ascii("[U+"), "cut by the end after the +"},
      {"[U", 2, ascii("[U"), "cut by the end after the U"},
      {"[", 2, {'['}, "a [ as the last byte"},
      {"[[", 2, {'[', '['}, "two [ at the end"},
      {"[U+0416]", 0, ascii("[U+0416]"), "mode 0 leaves escapes alone"},
      {"[U+0416]", 1, ascii("[U+0416]"), "mode s leaves escapes alone"},
  };
  for (const EscapeCase& row : cases) {
    SCOPED_TRACE(testing::Message()
                 << row.why << ": " << harness::hex_dump(row.input));
    reset_conversion_state();
    for (int i = 0; i < 128; ++i)
      byte_to_unicode[i] = i;
    EXPECT_TRUE(code_points_equal(
        code_points_of(decode_bytes(cp1251, row.input, row.mode)),
        row.expected));
  }
}

// The recogniser on its own, as every seven- and eight-bit decoder calls it:
// with the byte just read and the code point found for it so far.
class ReadEscapeTest : public harness::CodingTest {
 protected:
  void TearDown() override {
    BlockReader.close_read();
    harness::CodingTest::TearDown();
  }

  // Opens the reader on text and reads its first byte, as a decoder does.
  int open_on(const std::string& text) {
    {
      std::FILE* f = std::fopen("escape-input", "wb");
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    EXPECT_TRUE(BlockReader.open_read("escape-input"));
    return BlockReader.get_byte();
  }

  static std::string rest() {
    std::string out;
    for (;;) {
      int b = BlockReader.get_byte();
      if (BlockReader.at_end)
        return out;
      out += static_cast<char>(b);
    }
  }
};

TEST_F(ReadEscapeTest, SuccessSetsByteToZeroAndConsumesTheEscape) {
  substitution_mode = 2;
  int b = open_on("[U+2116]tail");
  int c = 0x5B;
  read_unicode_escape(b, c);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0x2116);
  EXPECT_EQ(BlockReader.pushed_count(), 0);
  EXPECT_EQ(rest(), "tail");
}

TEST_F(ReadEscapeTest, FailureChangesNothingAndGivesEveryByteBack) {
  substitution_mode = 2;
  int b = open_on("[U+2116xtail");
  int c = 0x5B;
  read_unicode_escape(b, c);
  EXPECT_EQ(b, '[');
  EXPECT_EQ(c, 0x5B);
  // Seven bytes read ahead, the most any attempt reads.
  EXPECT_EQ(BlockReader.pushed_count(), 7);
  EXPECT_EQ(rest(), "U+2116xtail");
}

TEST_F(ReadEscapeTest, ReadsNothingOutsideModeUOrForAnotherByte) {
  struct {
    int mode;
    const char* text;
    const char* why;
  } cases[] = {
      {0, "[U+2116]", "mode 0"},
      {1, "[U+2116]", "mode s"},
      {2, "(U+2116]", "mode u, but not a ["},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    substitution_mode = row.mode;
    int b = open_on(row.text);
    const int first = b;
    int c = 0x1234;
    read_unicode_escape(b, c);
    EXPECT_EQ(b, first);
    EXPECT_EQ(c, 0x1234);
    EXPECT_EQ(BlockReader.pushed_count(), 0);
    EXPECT_EQ(rest(), "U+2116]");
  }
}

TEST_F(ReadEscapeTest, LastByteBracketLeavesTheEndReported) {
  substitution_mode = 2;
  int b = open_on("[");
  ASSERT_EQ(BlockReader.at_end, 0);
  int c = 0x5B;
  read_unicode_escape(b, c);
  EXPECT_EQ(b, '[');
  EXPECT_EQ(c, 0x5B);
  EXPECT_EQ(BlockReader.pushed_count(), 0);
  EXPECT_EQ(BlockReader.at_end, 1);
}

TEST_F(ReadEscapeTest, EscapeCutByTheEndClearsTheEndAndGivesItsBytesBack) {
  substitution_mode = 2;
  int b = open_on("[U+00");
  int c = 0x5B;
  read_unicode_escape(b, c);
  EXPECT_EQ(b, '[');
  EXPECT_EQ(BlockReader.at_end, 0);
  EXPECT_EQ(BlockReader.pushed_count(), 4);
  EXPECT_EQ(rest(), "U+00");
}

// Escapes whose bytes lie on both sides of a block edge: the reader refills
// in the middle of the lookahead, and a failed attempt pushes back bytes of
// both blocks.
class EscapeAtBlockEdgeTest : public UnicodeEscapeTest {
 protected:
  static std::vector<int> decode(const std::string& input) {
    return code_points_of(decode_bytes(cp1251, input, 2));
  }
};

TEST_F(EscapeAtBlockEdgeTest, EscapeSplitAtEachPosition) {
  // k bytes of the escape lie in the first block.
  for (int k = 0; k <= 8; ++k) {
    SCOPED_TRACE(testing::Message() << k << " bytes before the edge");
    const std::string filler(static_cast<std::size_t>(block_size - k), 'a');
    const std::vector<int> before = ascii(filler);
    EXPECT_TRUE(code_points_equal(decode(filler + "[U+0416]z"),
                                  concat(before, {0x0416, 'z'})))
        << "complete escape";
    EXPECT_TRUE(code_points_equal(decode(filler + "[U+04x6]z"),
                                  concat(before, ascii("[U+04x6]z"))))
        << "broken escape";
    EXPECT_TRUE(code_points_equal(decode(filler + "[[U+0416]"),
                                  concat(before, {'[', 0x0416})))
        << "broken escape followed by a complete one";
  }
}

TEST_F(EscapeAtBlockEdgeTest, InputsAroundOneBlock) {
  for (int size : {block_size - 1, block_size, block_size + 1}) {
    SCOPED_TRACE(testing::Message() << "input of " << size << " bytes");
    const std::string complete =
        std::string(static_cast<std::size_t>(size - 8), 'a') + "[U+0416]";
    EXPECT_TRUE(code_points_equal(
        decode(complete),
        concat(ascii(complete.substr(0, complete.size() - 8)), {0x0416})))
        << "complete escape at the end";
    const std::string cut =
        std::string(static_cast<std::size_t>(size - 5), 'a') + "[U+00";
    EXPECT_TRUE(code_points_equal(decode(cut), ascii(cut)))
        << "escape cut by the end";
    const std::string bracket =
        std::string(static_cast<std::size_t>(size - 1), 'a') + "[";
    EXPECT_TRUE(code_points_equal(decode(bracket), ascii(bracket)))
        << "[ as the last byte";
  }
}

}  // namespace
}  // namespace qirva
