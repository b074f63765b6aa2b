/*
 * Checks how "[U+XXXX]" escapes are recognised in mode_u: through the CP1251 decoder, then by
 * calling read_unicode_escape directly, and last with the escape lying across a block edge. The
 * form is strict, with a capital U, a plus, four digits from 0-9 and A-F and a closing bracket. An
 * attempt that fails leaves the "[" as an ordinary character and gives the bytes read ahead back
 * to BlockReader, to be decoded again. The direct tests set the global substitution_mode and read
 * the first byte before the call, then look at the reader's state.
 */
#include "codings/unicode_escape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "state/state.h"
#include "streams/block_file.h"
#include "tests/support/coding_harness.h"

namespace qirva {
namespace {

using harness::code_points_equal;
using harness::code_points_of;
using harness::concat;
using harness::decode_bytes;

using coding::cp1251;

// The code points of a text whose bytes are all below 0x80.
std::vector<int> ascii(const std::string& text) {
  // Each char is widened as it is. Where char is signed, a byte from 0x80 up would become a
  // negative number, hence the limit on the input.
  return std::vector<int>(text.begin(), text.end());
}

class UnicodeEscapeTest : public harness::CodingTest {};

struct EscapeCase {
  std::string input;  // CP1251
  int mode;
  std::vector<int> expected;
  const char* why;
};

// Bytes given back go through the whole decoder again, so they can start an escape or be looked up
// in the table. In "[U+0041[U+0042]" the first attempt fails on the second "[", its bytes come out
// one by one, and that same "[" then opens the escape that gives B. In "[U+04\xC6]" the returned
// 0xC6 becomes U+0416, as it would anywhere else in the text.
TEST_F(UnicodeEscapeTest, EscapesThroughTheSingleByteDecoder) {
  using namespace std::string_literals;
  const EscapeCase cases[] = {
      {"[U+0416]", mode_u, {0x0416}, "a complete escape is one character"},
      {"[U+0041]", mode_u, {'A'}, "an escape of a character the coding has"},
      {"[U+0000]"s, mode_u, {0}, "U+0000"},
      {"[U+FFFF]", mode_u, {0xFFFF}, "the highest value"},
      {"[U+D800]", mode_u, {0xD800}, "a surrogate passes like any value"},
      {"[U+09AF]", mode_u, {0x09AF}, "digits and letters mixed"},
      {"x[U+0416]y", mode_u, {'x', 0x0416, 'y'}, "inside text"},
      {"[U+0416][U+0417]", mode_u, {0x0416, 0x0417}, "two in a row"},
      {"[U+0416]\xC6", mode_u, {0x0416, 0x0416}, "a table byte right after"},
      {"[u+0416]", mode_u, ascii("[u+0416]"), "lower-case u"},
      {"[U+04a0]", mode_u, ascii("[U+04a0]"), "lower-case hex digit"},
      {"[U+041]", mode_u, ascii("[U+041]"), "three digits, then ]"},
      {"[U+04160]", mode_u, ascii("[U+04160]"), "five digits"},
      {"[U-0416]", mode_u, ascii("[U-0416]"), "- for +"},
      {"[V+0416]", mode_u, ascii("[V+0416]"), "V for U"},
      {"[U+0416)", mode_u, ascii("[U+0416)"), ") for ]"},
      {"[U+0041x", mode_u, ascii("[U+0041x"), "x for ]: all eight characters"},
      {"[U+04G6]", mode_u, ascii("[U+04G6]"), "G is no hex digit"},
      {"[[U+0041]",
       mode_u,
       {'[', 'A'},
       "a [ that breaks one escape starts another"},
      {"[U+[U+0041]", mode_u, concat(ascii("[U+"), {'A'}),
       "a [ in place of a digit"},
      {"[U+0041[U+0042]", mode_u, concat(ascii("[U+0041"), {'B'}),
       "a [ in place of the ]"},
      {"[U+04\xC6]",
       mode_u,
       {'[', 'U', '+', '0', '4', 0x0416, ']'},
       "a high byte read ahead goes back through the table"},
      {"[U+00\0]"s,
       mode_u,
       {'[', 'U', '+', '0', '0', 0, ']'},
       "a NUL read ahead is given back like any byte"},
      {"[\0U+0041]"s,
       mode_u,
       {'[', 0, 'U', '+', '0', '0', '4', '1', ']'},
       "a NUL right after the ["},
      {"[U+00", mode_u, ascii("[U+00"), "cut by the end after two digits"},
      {"[U+0041", mode_u, ascii("[U+0041"), "cut by the end before the ]"},
      {"[U+", mode_u, ascii("[U+"), "cut by the end after the +"},
      {"[U", mode_u, ascii("[U"), "cut by the end after the U"},
      {"[", mode_u, {'['}, "a [ as the last byte"},
      {"[[", mode_u, {'[', '['}, "two [ at the end"},
      {"[U+0416]", mode_none, ascii("[U+0416]"),
       "no mode leaves escapes alone"},
      {"[U+0416]", mode_s, ascii("[U+0416]"), "mode s leaves escapes alone"},
  };
  for (const EscapeCase& row : cases) {
    SCOPED_TRACE(testing::Message()
                 << row.why << ": " << harness::hex_dump(row.input));
    start_new_run();
    EXPECT_TRUE(code_points_equal(
        code_points_of(decode_bytes(cp1251, row.input, row.mode)),
        row.expected));
  }
}

// The recogniser on its own, as every seven- and eight-bit decoder calls it:
// with the byte just read and the code point found for it so far.
class ReadEscapeTest : public harness::CodingTest {
 protected:
  // open_on leaves the reader open, and a failed ASSERT can leave a test early, so the reader is
  // closed here, before the base class cleans up.
  void TearDown() override {
    BlockReader.close_read();
    harness::CodingTest::TearDown();
  }

  // Opens the reader on text and reads its first byte, as a decoder does.
  int open_on(const std::string& text) {
    {
      // Binary mode keeps the bytes as given, and closing the file writes them out before the
      // reader opens it. Each call overwrites the same file.
      std::FILE* f = std::fopen("escape-input", "wb");
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    // An EXPECT, because a fatal ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(BlockReader.open_read("escape-input"));
    return BlockReader.get_byte();
  }

  // Consumes what the reader still holds, pushed-back bytes included, so pushed_count has to be
  // checked before this is called.
  static std::string rest() { return harness::drain_reader(); }
};

TEST_F(ReadEscapeTest, SuccessSetsByteToZeroAndConsumesTheEscape) {
  substitution_mode = mode_u;
  int b = open_on("[U+2116]tail");
  // The code point of "[", which is what a decoder would have found for the byte by the time it
  // calls the recogniser.
  int c = 0x5B;
  read_unicode_escape(b, c);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0x2116);
  EXPECT_EQ(BlockReader.pushed_count(), 0);
  EXPECT_EQ(rest(), "tail");
}

// The attempt fails at its last byte, an x where the "]" belongs. The "[" itself is not pushed
// back: it stays with the caller in b, so the rest begins with the U.
TEST_F(ReadEscapeTest, FailureChangesNothingAndGivesEveryByteBack) {
  substitution_mode = mode_u;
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
      {mode_none, "[U+2116]", "no mode"},
      {mode_s, "[U+2116]", "mode s"},
      {mode_u, "(U+2116]", "mode u, but not a ["},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    substitution_mode = row.mode;
    int b = open_on(row.text);
    // Kept from the reader because the last row starts with another byte than "[".
    const int first = b;
    // A value unrelated to the input, so that any write to c would show.
    int c = 0x1234;
    read_unicode_escape(b, c);
    EXPECT_EQ(b, first);
    EXPECT_EQ(c, 0x1234);
    EXPECT_EQ(BlockReader.pushed_count(), 0);
    // A pushed_count of zero would also fit bytes that were read and lost; only the full rest
    // shows that nothing was read.
    EXPECT_EQ(rest(), "U+2116]");
  }
}

TEST_F(ReadEscapeTest, LastByteBracketLeavesTheEndReported) {
  substitution_mode = mode_u;
  int b = open_on("[");
  // Reading the last byte does not yet report the end. That takes one more read, which is the one
  // the recogniser makes when it looks for the U.
  ASSERT_EQ(BlockReader.at_end, 0);
  int c = 0x5B;
  read_unicode_escape(b, c);
  EXPECT_EQ(b, '[');
  EXPECT_EQ(c, 0x5B);
  EXPECT_EQ(BlockReader.pushed_count(), 0);
  EXPECT_EQ(BlockReader.at_end, 1);
}

TEST_F(ReadEscapeTest, EscapeCutByTheEndClearsTheEndAndGivesItsBytesBack) {
  substitution_mode = mode_u;
  int b = open_on("[U+00");
  int c = 0x5B;
  read_unicode_escape(b, c);
  EXPECT_EQ(b, '[');
  // The attempt ran into the end, but four bytes are waiting again. A caller that tests at_end
  // would otherwise stop before reading them.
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
    return code_points_of(decode_bytes(cp1251, input, mode_u));
  }
};

TEST_F(EscapeAtBlockEdgeTest, EscapeSplitAtEachPosition) {
  // k bytes of the escape lie in the first block.
  for (int k = 0; k <= 8; ++k) {
    SCOPED_TRACE(testing::Message() << k << " bytes before the edge");
    // The filler ends k bytes short of the edge. With k = 0 the escape starts the second block,
    // with k = 3 the first holds "[U+", and with k = 8 the whole escape fits and only the z lies
    // beyond.
    const std::string filler(static_cast<std::size_t>(block_size - k), 'a');
    const std::vector<int> before = ascii(filler);
    EXPECT_TRUE(code_points_equal(decode(filler + "[U+0416]z"),
                                  concat(before, {0x0416, 'z'})))
        << "complete escape";
    EXPECT_TRUE(code_points_equal(decode(filler + "[U+04x6]z"),
                                  concat(before, ascii("[U+04x6]z"))))
        << "broken escape";
    // The first "[" reads the second and gives it back. At k = 1 the edge lies between the two, so
    // the byte given back is the first of the new block.
    EXPECT_TRUE(code_points_equal(decode(filler + "[[U+0416]"),
                                  concat(before, {'[', 0x0416})))
        << "broken escape followed by a complete one";
  }
}

TEST_F(EscapeAtBlockEdgeTest, InputsAroundOneBlock) {
  for (int size : {block_size - 1, block_size, block_size + 1}) {
    SCOPED_TRACE(testing::Message() << "input of " << size << " bytes");
    // The eight bytes of the escape are counted in size, so the input ends exactly with the "]".
    const std::string complete =
        std::string(static_cast<std::size_t>(size - 8), 'a') + "[U+0416]";
    EXPECT_TRUE(code_points_equal(
        decode(complete),
        concat(ascii(complete.substr(0, complete.size() - 8)), {0x0416})))
        << "complete escape at the end";
    // Five bytes are taken off for the cut escape. At block_size + 1 only its last 0 lies in the
    // second block, so the bytes given back come from both.
    const std::string cut =
        std::string(static_cast<std::size_t>(size - 5), 'a') + "[U+00";
    EXPECT_TRUE(code_points_equal(decode(cut), ascii(cut)))
        << "escape cut by the end";
    // At block_size the "[" fills the block, and the lookahead needs a refill that finds nothing;
    // at block_size + 1 it is the only byte of the second block.
    const std::string bracket =
        std::string(static_cast<std::size_t>(size - 1), 'a') + "[";
    EXPECT_TRUE(code_points_equal(decode(bracket), ascii(bracket)))
        << "[ as the last byte";
  }
}

}  // namespace
}  // namespace qirva
