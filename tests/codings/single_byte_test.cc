#include "codings/single_byte.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/substitutions.h"
#include "registry/registry.h"
#include "state/state.h"
#include "streams/block_file.h"
#include "tests/support/coding_harness.h"

namespace qirva {
namespace {

using harness::all_bytes;
using harness::bytes_equal;
using harness::code_points_equal;
using harness::code_points_of;
using harness::decode_bytes;
using harness::encode_code_points;
using harness::encode_units;
using harness::translate;

using coding::cp1251;
using coding::koi8r;
using harness::all_modes;
using harness::family_members;

class SingleByteTest : public harness::CodingTest {
 protected:
  static std::vector<int> unconverted() {
    std::vector<int> out;
    for (const auto& entry : unconverted_chars)
      out.push_back(entry.first);
    return out;
  }

  static std::vector<int> unmapped() {
    std::vector<int> out;
    for (int b = 0; b < 256; ++b) {
      if (unmapped_bytes[b] != 0)
        out.push_back(b);
    }
    return out;
  }
};

// What the translation XX must give back for all 256 bytes: everything
// unchanged except the one byte of no character, CP1251 0x98, which becomes
// "?".
std::string expected_round_trip(int coding) {
  std::string out = all_bytes();
  if (coding == cp1251)
    out[0x98] = '?';
  return out;
}

TEST_F(SingleByteTest, AllBytesThroughXXComeBackInEveryMode) {
  for (int coding : family_members(Family::single_byte)) {
    for (int mode : all_modes) {
      SCOPED_TRACE(testing::Message()
                   << "translation " << coding_letter(coding)
                   << coding_letter(coding) << " mode " << mode);
      start_new_run();
      EXPECT_TRUE(bytes_equal(translate(coding, coding, all_bytes(), mode),
                              expected_round_trip(coding)));
      // Every character had a byte: nothing replaced.
      EXPECT_TRUE(unconverted_chars.empty());
    }
  }
}

TEST_F(SingleByteTest, AllBytesThroughX0AndThen0XComeBack) {
  for (int coding : family_members(Family::single_byte)) {
    SCOPED_TRACE(testing::Message() << "coding " << coding_letter(coding));
    start_new_run();
    std::string ucs2 = translate(coding, coding::ucs2le, all_bytes());
    ASSERT_EQ(ucs2.size(), 512u);
    // The intermediate file as the table gives it, U+0000 for byte 0.
    std::vector<int> units = code_points_of(ucs2);
    for (int b = 0; b < 256; ++b) {
      int expected = b < 128 ? b : (*codings[coding].table)[b - 128];
      if (expected == 0 && b != 0)
        expected = '?';
      EXPECT_EQ(units[b], expected) << "byte " << b;
    }
    start_new_run();
    EXPECT_TRUE(bytes_equal(translate(coding::ucs2le, coding, ucs2),
                            expected_round_trip(coding)));
  }
}

// The reverse direction over all of its domain: every code unit is either
// the byte whose table entry it is or a replacement, and in mode u every
// replacement is an escape that the decoder reads back, so that all 65,536
// code units survive X then back.
TEST_F(SingleByteTest, EveryCodeUnitEncodesToItsByteOrAnEscape) {
  std::vector<int> every_unit(0x10000);
  for (int c = 0; c < 0x10000; ++c)
    every_unit[c] = c;
  for (int coding : family_members(Family::single_byte)) {
    SCOPED_TRACE(testing::Message() << "coding " << coding_letter(coding));
    std::map<int, int> byte_of;
    for (int b = 0; b < 256; ++b) {
      int c = b < 128 ? b : (*codings[coding].table)[b - 128];
      if (c != 0 || b == 0)
        byte_of[c] = b;
    }

    start_new_run();
    std::string plain = encode_code_points(coding, every_unit, mode_none);
    ASSERT_EQ(plain.size(), 0x10000u);
    std::vector<int> missing;
    for (int c = 0; c < 0x10000; ++c) {
      auto found = byte_of.find(c);
      int expected = found != byte_of.end() ? found->second : '?';
      if (found == byte_of.end())
        missing.push_back(c);
      ASSERT_EQ(static_cast<unsigned char>(plain[c]), expected)
          << "U+" << std::hex << c;
    }
    EXPECT_EQ(unconverted(), missing);

    start_new_run();
    std::string escaped = encode_code_points(coding, every_unit, mode_u);
    EXPECT_EQ(escaped.size(), byte_of.size() + 8 * missing.size());
    EXPECT_TRUE(unconverted_chars.empty());
    start_new_run();
    EXPECT_TRUE(code_points_equal(
        code_points_of(decode_bytes(coding, escaped, mode_u)), every_unit));
  }
}

// Decoder records, each row one source text in one coding and mode.
struct RecordCase {
  int coding;
  int mode;
  std::string input;
  std::vector<int> expected;        // the intermediate file
  std::map<int, int> byte_of_char;  // what the decoder recorded
  std::vector<int> unmapped;        // flags set in unmapped_bytes
  const char* why;
};

TEST_F(SingleByteTest, DecoderRecords) {
  const RecordCase cases[] = {
      {cp1251,
       mode_none,
       "\x98",
       {'?'},
       {},
       {0x98},
       "the byte of no character becomes ? and is flagged, ? is not recorded"},
      {cp1251,
       mode_none,
       std::string("\x98\x98", 2),
       {'?', '?'},
       {},
       {0x98},
       "flagged once however often"},
      {cp1251,
       mode_none,
       std::string("\0", 1),
       {0},
       {},
       {},
       "byte 0 is U+0000 and records nothing"},
      {cp1251,
       mode_none,
       "A",
       {'A'},
       {{'A', 'A'}},
       {},
       "ASCII bytes are recorded too"},
      {cp1251, mode_none, "\xC6", {0x0416}, {{0x0416, 0xC6}}, {}, "CP1251 Zhe"},
      {koi8r, mode_none, "\xF6", {0x0416}, {{0x0416, 0xF6}}, {}, "KOI8-R Zhe"},
      {cp1251,
       mode_u,
       "[U+0416]",
       {0x0416},
       {},
       {},
       "a code point read from an escape records nothing"},
      {cp1251,
       mode_u,
       "\xC6[U+0416]",
       {0x0416, 0x0416},
       {{0x0416, 0xC6}},
       {},
       "an escape leaves the byte recorded before it"},
      {cp1251,
       mode_u,
       "[U+0000]",
       {0},
       {},
       {},
       "an escape of U+0000 is neither recorded nor flagged"},
      {cp1251,
       mode_u,
       "[U+0098]",
       {0x0098},
       {},
       {},
       "an escape of a code point the coding lacks is no unmapped byte"},
      {cp1251,
       mode_u,
       "[x",
       {'[', 'x'},
       {{'[', '['}, {'x', 'x'}},
       {},
       "a failed escape is ordinary text, recorded as such"},
      {cp1251,
       mode_none,
       "[U+0416]",
       {'[', 'U', '+', '0', '4', '1', '6', ']'},
       {{'[', '['},
        {'U', 'U'},
        {'+', '+'},
        {'0', '0'},
        {'4', '4'},
        {'1', '1'},
        {'6', '6'},
        {']', ']'}},
       {},
       "outside mode u an escape is eight characters"},
  };
  for (const RecordCase& row : cases) {
    SCOPED_TRACE(row.why);
    start_new_run();
    EXPECT_TRUE(code_points_equal(
        code_points_of(decode_bytes(row.coding, row.input, row.mode)),
        row.expected));
    EXPECT_EQ(byte_of_char, row.byte_of_char);
    EXPECT_EQ(unmapped(), row.unmapped);
  }
}

// A code point the coding lacks, again and again over several blocks, with
// code points it holds between: each time the policy's treatment, through
// the stretches and through the checked path alone, and recorded once.
TEST_F(SingleByteTest, MissingCharacterEveryTimeOverSeveralBlocks) {
  const struct {
    int mode;
    const char* written;
    std::vector<int> unconverted;
  } cases[] = {
      {mode_none, "?", {0x2116, 0x4E00}},
      {mode_s, "No", {0x4E00}},
      {mode_u, "[U+2116]", {}},
  };
  std::vector<int> input;
  for (int i = 0; i < block_size; ++i) {
    input.push_back(0x2116);
    input.push_back('A' + i % 7);
    if (i % 1000 == 999)
      input.push_back(0x4E00);
  }
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode);
    std::string expected;
    for (int c : input) {
      if (c == 0x2116)
        expected += row.written;
      else if (c == 0x4E00)
        expected += row.mode == mode_u ? "[U+4E00]" : "?";
      else
        expected += static_cast<char>(c);
    }
    for (bool checked_only : {false, true}) {
      SCOPED_TRACE(checked_only ? "checked path alone" : "with stretches");
      std::unique_ptr<harness::CheckedPathOnly> checked;
      if (checked_only)
        checked = std::make_unique<harness::CheckedPathOnly>();
      start_new_run();
      EXPECT_TRUE(bytes_equal(encode_units(koi8r, input, row.mode), expected));
      EXPECT_EQ(unconverted(), row.unconverted);
    }
  }
}

// The missing-character policy as the encoder applies it.
struct PolicyCase {
  int coding;
  int mode;
  std::vector<int> input;
  std::string expected;
  std::vector<int> unconverted;
  const char* why;
};

TEST_F(SingleByteTest, MissingCharacterPolicy) {
  const PolicyCase cases[] = {
      {koi8r,
       mode_none,
       {0x2116},
       "?",
       {0x2116},
       "numero sign: ? and recorded"},
      {koi8r,
       mode_none,
       {0x2116, 0x4E00, 0x2116},
       "???",
       {0x2116, 0x4E00},
       "recorded once each, in order of code point"},
      {koi8r, mode_none, {0x20AC}, "?", {0x20AC}, "no text outside mode s"},
      {koi8r, mode_s, {0x2116}, "No", {}, "mode s: the text, nothing recorded"},
      {koi8r, mode_s, {0x20AC}, "<Euro>", {}, "a six-character text"},
      {koi8r, mode_s, {0x4E00}, "?", {0x4E00}, "mode s without a text"},
      {koi8r, mode_s, {0x0080}, "?", {0x0080}, "the C1 controls have no text"},
      {koi8r,
       mode_s,
       {0x00A0},
       "\x9A",
       {},
       "a character the coding holds never uses its text"},
      {coding::cp866,
       mode_s,
       {0x2014, 0x20AC},
       "--<Euro>",
       {},
       "CP866 dash and euro"},
      {coding::koi8,
       mode_s,
       {0x042A, 0x0401},
       "<Hard>\"E",
       {},
       "Koi-8 has no Hard sign, no Yo"},
      {coding::bulgarian,
       mode_s,
       {0x0451, 0x2018},
       "\"e`",
       {},
       "Bulgarian yo, one-character text"},
      {koi8r,
       mode_u,
       {0x2116},
       "[U+2116]",
       {},
       "mode u: an escape, nothing recorded"},
      {koi8r, mode_u, {0x4E00}, "[U+4E00]", {}, "escapes need no text"},
      {koi8r, mode_u, {0x00E9}, "[U+00E9]", {}, "four digits, leading zeros"},
      {koi8r, mode_u, {0xABCD}, "[U+ABCD]", {}, "upper-case hex digits"},
      {koi8r, mode_u, {0xFFFF}, "[U+FFFF]", {}, "the highest unit"},
      {koi8r,
       mode_u,
       {0x0416},
       "\xF6",
       {},
       "a held character is never escaped"},
      {cp1251,
       mode_none,
       {0x0000},
       std::string("\0", 1),
       {},
       "U+0000 is byte 0"},
      {cp1251,
       mode_none,
       {0x0098},
       "?",
       {0x0098},
       "nothing is written as byte 0x98, whose entry is 0"},
  };
  for (const PolicyCase& row : cases) {
    SCOPED_TRACE(row.why);
    start_new_run();
    EXPECT_TRUE(bytes_equal(encode_units(row.coding, row.input, row.mode),
                            row.expected));
    EXPECT_EQ(unconverted(), row.unconverted);
  }
}

TEST_F(SingleByteTest, ZeroIsByteZeroInEveryCoding) {
  for (int coding : family_members(Family::single_byte)) {
    SCOPED_TRACE(testing::Message() << "coding " << coding_letter(coding));
    EXPECT_TRUE(bytes_equal(encode_code_points(coding, {0, 'A', 0}),
                            std::string("\0A\0", 3)));
  }
}

TEST_F(SingleByteTest, OddLastByteOfTheIntermediateFileIsDropped) {
  EXPECT_TRUE(bytes_equal(encode_units(koi8r, std::string("A\0B", 3)), "A"));
  EXPECT_TRUE(bytes_equal(encode_units(koi8r, std::string("")), ""));
}

// apply_missing_policy on its own, as the seven-bit encoders call it: the
// prefix goes out at once, the last character comes back to the caller.
TEST_F(SingleByteTest, PolicyWritesThePrefixAndReturnsTheLastCharacter) {
  build_substitutions();
  struct {
    int mode;
    int c;
    const char* prefix;
    int result;
    bool recorded;
    const char* why;
  } cases[] = {
      {mode_none, 0x20AC, "", '?', true, "no mode"},
      {mode_s, 0x20AC, "<Euro", '>', false, "all of the text but its last"},
      {mode_s, 0x00A0, "", ' ', false, "a one-character text has no prefix"},
      {mode_s, 0x4E00, "", '?', true, "mode s without a text"},
      {mode_u, 0x2116, "[U+2116", ']', false, "mode u"},
      {mode_u, 0x0000, "[U+0000", ']', false, "mode u, U+0000"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    unconverted_chars.clear();
    substitution_mode = row.mode;
    ASSERT_TRUE(harness::open_output("policy"));
    int result = apply_missing_policy(row.c);
    harness::close_output();
    EXPECT_EQ(result, row.result);
    EXPECT_TRUE(bytes_equal(harness::read_file("policy"), row.prefix));
    EXPECT_EQ(unconverted_chars.count(row.c), row.recorded ? 1u : 0u);
  }
}

TEST_F(SingleByteTest, ReverseTableLaterByteWinsAndZeroEntriesAreNoByte) {
  byte_to_unicode[0x80] = 0x0416;
  byte_to_unicode[0x90] = 0x0416;  // the later byte for the same code point
  byte_to_unicode[0x41] = 0x0417;
  byte_to_unicode[0xC7] = 0x0417;  // a table byte after an ASCII byte
  byte_to_unicode[0x81] = 0;       // a byte of no character
  const ReverseTable reverse;
  EXPECT_EQ(reverse.find(0x0416), 0x90);
  EXPECT_EQ(reverse.find(0x0417), 0xC7);
  EXPECT_EQ(reverse.find(0x0000), 0x00);  // never 0x81, nor any other 0 entry
  EXPECT_EQ(reverse.find('B'), 'B');
  EXPECT_EQ(reverse.find(0x0418), -1);
  EXPECT_EQ(reverse.find(0xFFFF), -1);
}

// The kernels take a word of bytes or code units at once and stop at the
// first that needs the unit, which does it and hands the next to the
// kernel. Each piece below, at every offset of the words after a stretch's
// start or after such a stop, between text that the kernels take whole:
// every vector width ends as the checked path does, with the same output
// and the same records. One input holds the piece after 0, 1, 2, ... bytes
// of that text, so that each occurrence but the first meets the kernel at
// the next offset; pieces that stop the kernel only the first time they
// come are also put at each offset alone.
struct KernelPiece {
  std::string bytes;
  const char* why;
};

const KernelPiece decode_pieces[] = {
    {"\xB9", "a byte met for the first time (CP1251 numero sign)"},
    {"\x98", "a byte of no character in CP1251"},
    {"[U+0416]", "an escape, read in mode u"},
    {"[", "a bracket alone"},
    {"[A[U+0416]", "a failed escape, whose bracket goes as a byte, then one"},
    {std::string(1, '\0'), "byte 0"},
    {"Z\xFF\x80", "bytes met for the first time, ASCII and high"},
};

// "Privet, mir " in CP1251 and in CP866: letters and ASCII of the prose
// the kernels are for.
const std::string cp1251_filler = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0 ";
const std::string cp866_filler = "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0 ";

// The offsets that cover two words of the widest kernel and a part.
constexpr int word_offsets = 72;

// length elements of filler over and over.
template <typename Sequence>
Sequence filled(const Sequence& filler, std::size_t length) {
  Sequence out;
  while (out.size() < length)
    out.insert(out.end(), filler.begin(), filler.end());
  out.resize(length);
  return out;
}

// The piece after 0, 1, ... offsets - 1 elements of filler, and filler after.
template <typename Sequence>
Sequence piece_at_every_offset(const Sequence& filler, const Sequence& piece,
                               int offsets) {
  Sequence out;
  for (int before = 0; before < offsets; ++before) {
    const Sequence ahead = filled(filler, before);
    out.insert(out.end(), ahead.begin(), ahead.end());
    out.insert(out.end(), piece.begin(), piece.end());
  }
  const Sequence after = filled(filler, 80);
  out.insert(out.end(), after.begin(), after.end());
  return out;
}

const struct {
  int coding;
  const std::string& filler;
} decode_sources[] = {{cp1251, cp1251_filler}, {coding::cp866, cp866_filler}};

TEST_F(SingleByteTest, DecoderKernelsAgreeAtEveryOffsetOfTheirWords) {
  for (const auto& source : decode_sources) {
    for (int mode : all_modes) {
      for (const KernelPiece& piece : decode_pieces) {
        SCOPED_TRACE(testing::Message()
                     << "coding " << source.coding << ", mode " << mode << ", "
                     << piece.why);
        const std::string input =
            piece_at_every_offset(source.filler, piece.bytes, word_offsets);
        harness::expect_every_width_agrees(
            [&] { return decode_bytes(source.coding, input, mode); });
      }
    }
  }
  // A byte met for the first time stops the kernel that once.
  for (int before = 0; before < word_offsets; ++before) {
    SCOPED_TRACE(testing::Message() << "after " << before);
    const std::string input =
        filled(cp1251_filler, before) + "Z\xB9" + filled(cp1251_filler, 80);
    harness::expect_every_width_agrees(
        [&] { return decode_bytes(cp1251, input); });
  }
}

std::vector<int> offsets(int first, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i)
    out.push_back(i);
  return out;
}

// Around the end of the first stretch, where the output block is full: each
// piece at each offset alone. (The fuzzers, whose blocks are small, meet
// the block ends all the time.)
TEST_F(SingleByteTest, SlowDecoderKernelsAgreeAroundTheEndOfAStretch) {
  for (int mode : {mode_none, mode_u}) {
    for (const KernelPiece& piece : decode_pieces) {
      for (int before : offsets(block_size / 2 - 34, block_size / 2 + 2)) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << piece.why
                                        << " after " << before);
        const std::string input = filled(cp1251_filler, before) + piece.bytes +
                                  filled(cp1251_filler, 80);
        harness::expect_every_width_agrees(
            [&] { return decode_bytes(cp1251, input, mode); });
      }
    }
  }
}

// Code points the encoder's kernels stop at, or take apart from the words
// of ASCII and the Cyrillic block.
const struct {
  std::vector<int> code_points;
  const char* why;
} encode_pieces[] = {
    {{0x2116}, "numero sign: in CP1251 and CP866, not in KOI8-R"},
    {{0x00AB, 0x00BB}, "guillemets, outside the Cyrillic block"},
    {{0x4E00}, "in no coding"},
    {{0x0401, 0x0451}, "yo: in the block, not in every coding"},
    {{0x0000}, "U+0000"},
    {{0x045F, 0x0400, 0x047F}, "letters of the block no coding has"},
    {{0x0480, 0x03FF}, "just past the ends of the block"},
    {{0x2116, 0x2116, 0x00AB, 0x2116}, "several in a row, one of them twice"},
};

const std::vector<int> unit_filler = {0x041F, 0x0440, 0x0438, 0x0432,
                                      0x0435, 0x0442, ',',    ' ',
                                      0x043C, 0x0438, 0x0440, ' '};

const int encode_targets[] = {koi8r, cp1251, coding::cp866, coding::koi8};

TEST_F(SingleByteTest, EncoderKernelsAgreeAtEveryOffsetOfTheirWords) {
  for (int coding : encode_targets) {
    for (int mode : all_modes) {
      for (const auto& piece : encode_pieces) {
        SCOPED_TRACE(testing::Message() << "coding " << coding << ", mode "
                                        << mode << ", " << piece.why);
        const std::vector<int> input =
            piece_at_every_offset(unit_filler, piece.code_points, word_offsets);
        harness::expect_every_width_agrees(
            [&] { return encode_units(coding, input, mode); });
      }
    }
  }
  // A run of code points outside the words, box drawing and guillemets,
  // that goes on to the end of the input: the kernel takes them one by one
  // up to the last unit it has.
  std::vector<int> run;
  for (int i = 0; i < 40; ++i)
    run.push_back(i % 2 == 0 ? 0x2500 : 0x00BB);
  for (int coding : {koi8r, coding::cp866}) {
    for (int before = 0; before < word_offsets; ++before) {
      SCOPED_TRACE(testing::Message()
                   << "coding " << coding << ", a run after " << before);
      const std::vector<int> input =
          harness::concat(filled(unit_filler, before), run);
      harness::expect_every_width_agrees(
          [&] { return encode_units(coding, input); });
    }
  }
  // Without a mode a code point the coding lacks stops the kernel only the
  // first time: after that it is found as "?".
  for (int before = 0; before < word_offsets; ++before) {
    SCOPED_TRACE(testing::Message() << "after " << before);
    const std::vector<int> input =
        harness::concat(harness::concat(filled(unit_filler, before), {0x4E00}),
                        filled(unit_filler, 80));
    harness::expect_every_width_agrees(
        [&] { return encode_units(koi8r, input); });
  }
}

// The same for the encoder, whose first stretch ends with the input block.
TEST_F(SingleByteTest, SlowEncoderKernelsAgreeAroundTheEndOfAStretch) {
  for (int mode : {mode_none, mode_u}) {
    for (const auto& piece : encode_pieces) {
      for (int before : offsets(block_size / 2 - 34, block_size / 2 + 2)) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << piece.why
                                        << " after " << before);
        const std::vector<int> input = harness::concat(
            harness::concat(filled(unit_filler, before), piece.code_points),
            filled(unit_filler, 80));
        harness::expect_every_width_agrees(
            [&] { return encode_units(koi8r, input, mode); });
      }
    }
  }
}

// All 256 bytes in every coding, in each mode: the kernels agree with the
// checked path on each.
TEST_F(SingleByteTest, DecoderKernelsAgreeOnEveryByte) {
  const std::string bytes = all_bytes() + all_bytes();
  for (int coding : family_members(Family::single_byte)) {
    for (int mode : all_modes) {
      SCOPED_TRACE(testing::Message()
                   << "coding " << coding << ", mode " << mode);
      harness::expect_every_width_agrees(
          [&] { return decode_bytes(coding, bytes, mode); });
    }
  }
}

// Every code point in every coding, in words the kernels see first to last.
// The modes change only what is written for the code points a coding lacks,
// which KOI8-R shows.
TEST_F(SingleByteTest, SlowEncoderKernelsAgreeOnEveryCodePoint) {
  std::vector<int> every_code_point(0x10000);
  for (int c = 0; c < 0x10000; ++c)
    every_code_point[c] = c;
  for (int coding : family_members(Family::single_byte)) {
    for (int mode : all_modes) {
      if (mode != mode_none && coding != koi8r)
        continue;
      SCOPED_TRACE(testing::Message()
                   << "coding " << coding << ", mode " << mode);
      harness::expect_every_width_agrees(
          [&] { return encode_units(coding, every_code_point, mode); });
    }
  }
}

}  // namespace
}  // namespace qirva
