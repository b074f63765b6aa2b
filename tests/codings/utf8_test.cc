#include "codings/utf8.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "state/state.h"
#include "streams/block_file.h"
#include "tests/support/coding_harness.h"

namespace qirva {
namespace {

using harness::bytes_equal;
using harness::CheckedPathOnly;
using harness::code_points_equal;
using harness::code_points_of;
using harness::concat;
using harness::decode_bytes;
using harness::encode_code_points;
using harness::encode_units;
using harness::hex_dump;
using harness::units_le;

using coding::utf8;

class Utf8Test : public harness::CodingTest {};

// A decode of input through the stretches and through the checked path
// alone, each as a new run: both must give the same code points and skips.
struct Decoded {
  std::vector<int> code_points;
  std::int64_t skips;
};

Decoded decode_once(const std::string& input) {
  harness::CodingTest::start_new_run();
  std::vector<int> out = code_points_of(decode_bytes(utf8, input));
  return {out, utf8_skips};
}

// The same with the stretches at each vector width the processor has.
Decoded decode_at(VectorWidth width, const std::string& input) {
  harness::VectorsUpTo up_to(width);
  return decode_once(input);
}

void expect_decoded_both_ways(const std::string& input,
                              const std::vector<int>& expected,
                              std::int64_t skips) {
  {
    SCOPED_TRACE("checked path alone");
    CheckedPathOnly checked;
    const Decoded got = decode_once(input);
    EXPECT_TRUE(code_points_equal(got.code_points, expected));
    EXPECT_EQ(got.skips, skips);
  }
  for (VectorWidth width : harness::vector_widths()) {
    SCOPED_TRACE(harness::width_name(width));
    const Decoded got = decode_at(width, input);
    EXPECT_TRUE(code_points_equal(got.code_points, expected));
    EXPECT_EQ(got.skips, skips);
  }
}

std::string encode_both_ways(const std::vector<int>& code_points) {
  std::string checked;
  {
    CheckedPathOnly only;
    checked = encode_code_points(utf8, code_points);
  }
  for (VectorWidth width : harness::vector_widths()) {
    harness::VectorsUpTo up_to(width);
    EXPECT_TRUE(bytes_equal(encode_code_points(utf8, code_points), checked))
        << harness::width_name(width) << " against checked";
  }
  return checked;
}

struct DecodeCase {
  const char* input;
  std::vector<int> expected;
  int skips;
  // The case is about the end of the input, so nothing may follow it.
  bool at_end;
  const char* why;
};

const DecodeCase decode_cases[] = {
    {"\x41", {0x41}, 0, false, "ASCII"},
    {"\xD0\x9F", {0x041F}, 0, false, "two-byte form"},
    {"\xE2\x82\xAC", {0x20AC}, 0, false, "three-byte form"},
    {"\xEF\xBF\xBF", {0xFFFF}, 0, false, "all sixteen bits of a three"},
    {"\xC0\x80", {0x0000}, 0, false, "overlong two-byte NUL"},
    {"\xE0\x80\x80", {0x0000}, 0, false, "overlong three-byte NUL"},
    {"\xED\xA0\xBD", {0xD83D}, 0, false, "a surrogate is taken as it comes"},
    {"\x80\x41", {0x0001}, 0, false, "a stray continuation takes a byte"},
    {"\xDF\x41", {0x07C1}, 0, false, "the byte after a lead is not tested"},
    {"\xE1\x41\x42", {0x1042}, 0, false, "nor are the two after a three"},
    {"\xF0\x41", {0x41}, 1, false, "skipped lead, the next byte kept"},
    {"\xF0\xF0\x41", {0x41}, 2, false, "two skips in a row"},
    {"\xFF\xD0\x9F", {0x041F}, 1, false, "a skip before a two-byte form"},
    {"\xF0\x9F\x98\x80\x41",
     {0x07D8, 0x0001},
     1,
     false,
     "a four-byte form: its lead skipped, the rest sequences of their own"},
    {"\xEF\xBB\xBF\x41", {0xFEFF, 0x41}, 0, false, "no byte-order mark"},
    {"[U+0416]",
     {'[', 'U', '+', '0', '4', '1', '6', ']'},
     0,
     false,
     "escapes are text"},
    {"\xF0\x9F\x98\x80", {0x07D8}, 1, true, "the last 80 is cut short"},
    {"\x41\xF0", {0x41}, 1, true, "a skip as the last byte"},
    {"\xD0", {}, 0, true, "a lead alone at the end"},
    {"\xE2\x82", {}, 0, true, "two bytes of a three at the end"},
    {"\xE2", {}, 0, true, "one byte of a three at the end"},
};

TEST_F(Utf8Test, DecodesEachFormLeniently) {
  for (const DecodeCase& row : decode_cases) {
    SCOPED_TRACE(testing::Message() << row.why << ": " << hex_dump(row.input));
    expect_decoded_both_ways(row.input, row.expected, row.skips);
  }
}

// Each case with its first byte at every offset from a few bytes before the
// first block edge to just after it, so that the sequence, a skip's byte
// given back or the end meet the edge at each of their bytes.
TEST_F(Utf8Test, DecodesEachCaseAcrossTheBlockEdge) {
  for (const DecodeCase& row : decode_cases) {
    const std::string piece = row.input;
    for (int before = block_size - static_cast<int>(piece.size()) - 2;
         before <= block_size + 1; ++before) {
      SCOPED_TRACE(testing::Message()
                   << row.why << " after " << before << " bytes");
      std::string input = std::string(before, 'a') + piece;
      std::vector<int> expected =
          concat(std::vector<int>(before, 'a'), row.expected);
      if (!row.at_end) {
        input += "z";
        expected.push_back('z');
      }
      expect_decoded_both_ways(input, expected, row.skips);
    }
  }
}

TEST_F(Utf8Test, EncodesEachFormAtTheEndsOfItsRange) {
  struct {
    int code_point;
    std::string expected;
  } cases[] = {
      {0x0000, std::string(1, '\0')}, {0x007F, "\x7F"},
      {0x0080, "\xC2\x80"},           {0x041F, "\xD0\x9F"},
      {0x07FF, "\xDF\xBF"},           {0x0800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},       {0xD83D, "\xED\xA0\xBD"},
      {0xFEFF, "\xEF\xBB\xBF"},       {0xFFFF, "\xEF\xBF\xBF"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << row.code_point);
    EXPECT_TRUE(bytes_equal(encode_both_ways({row.code_point}), row.expected));
  }
}

// The output block fills at every byte of a form, and a form may be cut by
// the edge after its first or second byte.
TEST_F(Utf8Test, EncodesFormsAcrossTheOutputBlockEdge) {
  const std::vector<int> piece = {0x041F, 0x20AC, 0x7F, 0xFFFF, 0x0410};
  const std::string piece_bytes =
      "\xD0\x9F\xE2\x82\xAC\x7F\xEF\xBF\xBF\xD0\x90";
  for (int before = block_size - 7; before <= block_size + 1; ++before) {
    SCOPED_TRACE(testing::Message() << "after " << before << " bytes");
    std::vector<int> units = concat(std::vector<int>(before, 'a'), piece);
    EXPECT_TRUE(bytes_equal(encode_both_ways(units),
                            std::string(before, 'a') + piece_bytes));
  }
}

TEST_F(Utf8Test, EncoderDropsALoneLastByte) {
  EXPECT_TRUE(bytes_equal(encode_units(utf8, std::string("\x1F\x04\x41", 3)),
                          "\xD0\x9F"));
  EXPECT_TRUE(bytes_equal(encode_units(utf8, std::string()), ""));
}

// Every code point encoded, then decoded back: the decoder inverts the
// encoder, surrogates included, and every form has the length of its range.
TEST_F(Utf8Test, EveryCodePointRoundTrips) {
  std::vector<int> all(0x10000);
  for (int c = 0; c < 0x10000; ++c)
    all[c] = c;
  std::string bytes = encode_both_ways(all);
  EXPECT_EQ(bytes.size(), 0x80u + 2 * (0x800 - 0x80) + 3 * (0x10000 - 0x800));
  start_new_run();
  EXPECT_TRUE(
      code_points_equal(code_points_of(decode_bytes(utf8, bytes)), all));
  EXPECT_EQ(utf8_skips, 0);
}

// glibc's iconv as the oracle for the code points it accepts (all but the
// surrogates): the encoder writes exactly the standard forms.
TEST_F(Utf8Test, EncoderAgreesWithIconvOnEveryScalarValue) {
  std::vector<int> scalars;
  for (int c = 0; c < 0x10000; ++c) {
    if (c < 0xD800 || c > 0xDFFF)
      scalars.push_back(c);
  }
  std::string units = units_le(scalars);
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string expected(units.size() * 2, '\0');
  char* in = units.data();
  size_t in_left = units.size();
  char* out = expected.data();
  size_t out_left = expected.size();
  ASSERT_NE(iconv(cd, &in, &in_left, &out, &out_left), static_cast<size_t>(-1));
  iconv_close(cd);
  expected.resize(expected.size() - out_left);
  EXPECT_TRUE(bytes_equal(encode_both_ways(scalars), expected));
}

// Random text of every kind of byte over several blocks: the stretches and
// the checked path give the same code points and the same skips, and the
// encoder gives back the same bytes both ways.
TEST_F(Utf8Test, StretchesAgreeWithTheCheckedPathOnRandomText) {
  std::mt19937 random(20261224);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::string input;
    while (input.size() < 3 * static_cast<size_t>(block_size) + round) {
      // Mostly Cyrillic and ASCII, with every other kind of lead mixed in.
      switch (random() % 8) {
        case 0:
        case 1:
          input += static_cast<char>(random() % 0x80);
          break;
        case 2:
        case 3:
        case 4:
          input += static_cast<char>(0xD0 + random() % 2);
          input += static_cast<char>(0x80 + random() % 0x40);
          break;
        case 5:
          input += static_cast<char>(0xE0 + random() % 16);
          input += static_cast<char>(random() % 256);
          input += static_cast<char>(random() % 256);
          break;
        default:
          input += static_cast<char>(random() % 256);
          break;
      }
    }
    Decoded checked;
    {
      CheckedPathOnly only;
      checked = decode_once(input);
    }
    for (VectorWidth width : harness::vector_widths()) {
      SCOPED_TRACE(harness::width_name(width));
      const Decoded fast = decode_at(width, input);
      EXPECT_TRUE(code_points_equal(fast.code_points, checked.code_points));
      EXPECT_EQ(fast.skips, checked.skips);
    }
    EXPECT_GT(checked.skips, 0);
    encode_both_ways(checked.code_points);
  }
}

// The kernels look at words of sixteen and 32 bytes in the middle of a
// block. Each piece, after every count of ASCII bytes or of two-byte forms
// that covers such words, and before text of both, decodes as the checked
// path alone decodes it, and gives the code points the decoding table says.
TEST_F(Utf8Test, DecodesEachCaseAtEveryOffsetOfAWord) {
  // "Zh, A" and a space, in UTF-8: a text of pairs and ASCII.
  const std::string text = "\xD0\x96\xD0\x90 a1 \xD1\x8F\xD0\x96";
  const std::vector<int> text_units = {0x0416, 0x0410, ' ',    'a',
                                       '1',    ' ',    0x044F, 0x0416};
  const struct {
    std::string bytes;
    int unit;
  } fillers[] = {{"a", 'a'}, {"\xD0\x96", 0x0416}};
  for (const auto& filler : fillers) {
    for (const DecodeCase& row : decode_cases) {
      if (row.at_end)
        continue;
      for (int before = 0; before < 40; ++before) {
        SCOPED_TRACE(testing::Message() << row.why << " after " << before
                                        << " of " << hex_dump(filler.bytes));
        std::string input;
        for (int i = 0; i < before; ++i)
          input += filler.bytes;
        std::vector<int> expected(before, filler.unit);
        input += row.input;
        expected = concat(expected, row.expected);
        for (int i = 0; i < 8; ++i) {
          input += text;
          expected = concat(expected, text_units);
        }
        expect_decoded_both_ways(input, expected, row.skips);
      }
    }
  }
}

// The same for the encoder: each piece after every count of ASCII or of
// Cyrillic code units that covers the kernels' words of eight, sixteen and
// 32 units, and before text of both.
TEST_F(Utf8Test, EncodesEachPieceAtEveryOffsetOfAWord) {
  const std::vector<std::vector<int>> pieces = {
      {0x20AC},           {0x0800, 0xFFFF}, {0x07FF, 0x0080},
      {0x007F, 0x0000},   {0xD83D, 0xDE00}, {0x0416, 0x2116, 0x41},
      {0xFEFF, 'a', 'b'},
  };
  const std::vector<int> text = {0x0416, 0x0410, ' ',    'a',   '1',
                                 ' ',    0x044F, 0x0416, 0x00AB};
  for (int filler : {int{'a'}, 0x0416}) {
    for (const std::vector<int>& piece : pieces) {
      for (int before = 0; before < 40; ++before) {
        SCOPED_TRACE(testing::Message()
                     << "after " << before << " of " << filler << ", piece of "
                     << piece.size());
        std::vector<int> input(before, filler);
        input = concat(input, piece);
        for (int i = 0; i < 8; ++i)
          input = concat(input, text);
        encode_both_ways(input);
      }
    }
  }
}

// Every three-byte sequence: each lead E0..EF with every pair of bytes after
// it, at each alignment to the block edges, through the stretches and the
// checked path. The following bytes are never tested, so each sequence is
// one code point, and for the well-formed ones that is what iconv reads.
TEST_F(Utf8Test, SlowEveryThreeByteSequence) {
  std::string sequences;
  std::vector<int> expected;
  for (int b0 = 0xE0; b0 <= 0xEF; ++b0) {
    for (int b1 = 0; b1 < 256; ++b1) {
      for (int b2 = 0; b2 < 256; ++b2) {
        sequences += static_cast<char>(b0);
        sequences += static_cast<char>(b1);
        sequences += static_cast<char>(b2);
        expected.push_back(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) |
                           (b2 & 0x3F));
      }
    }
  }
  for (int shift = 0; shift < 3; ++shift) {
    SCOPED_TRACE(testing::Message() << "shifted by " << shift);
    expect_decoded_both_ways(std::string(shift, 'a') + sequences,
                             concat(std::vector<int>(shift, 'a'), expected), 0);
  }

  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int checked = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    int b1 = static_cast<unsigned char>(sequences[3 * i + 1]);
    int b2 = static_cast<unsigned char>(sequences[3 * i + 2]);
    int c = expected[i];
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80 || c < 0x800 ||
        (c >= 0xD800 && c <= 0xDFFF))
      continue;
    char* in = sequences.data() + 3 * i;
    size_t in_left = 3;
    unsigned char unit[2];
    char* out = reinterpret_cast<char*>(unit);
    size_t out_left = 2;
    ASSERT_NE(iconv(cd, &in, &in_left, &out, &out_left),
              static_cast<size_t>(-1))
        << hex_dump(sequences.substr(3 * i, 3));
    ASSERT_EQ(unit[0] | (unit[1] << 8), c)
        << hex_dump(sequences.substr(3 * i, 3));
    ++checked;
  }
  iconv_close(cd);
  EXPECT_EQ(checked, 0x10000 - 0x800 - 0x800);
}

}  // namespace
}  // namespace qirva
