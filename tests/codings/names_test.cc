#include "codings/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/char_names.h"
#include "registry/registry.h"
#include "state/state.h"
#include "streams/block_file.h"
#include "tests/support/coding_harness.h"

namespace qirva {
namespace {

using harness::bytes_equal;
using harness::encode_code_points;
using harness::encode_units;
using harness::translate;

using coding::names;

// The driver fills char_names in every run before the passes.
class NamesTest : public harness::CodingTest {
 protected:
  void SetUp() override {
    CodingTest::SetUp();
    build_char_names();
  }
};

std::vector<int> unconverted() {
  std::vector<int> out;
  for (const auto& [c, flag] : unconverted_chars)
    out.push_back(c);
  return out;
}

struct Case {
  std::vector<int> input;
  const char* expected;
  std::vector<int> unconverted;
  const char* why;
};

const Case cases[] = {
    {{}, "", {}, "an empty text gives an empty listing"},
    {{0x0000}, "NULL\n", {}, "U+0000 is a character like any other"},
    {{0x0401}, "CYRILLIC CAPITAL LETTER IO\n", {}, "a Cyrillic letter"},
    {{0x000D, 0x000A},
     "CARRIAGE RETURN\nLINE FEED\n",
     {},
     "line breaks get lines of their own"},
    {{0x4E00}, "?\n", {0x4E00}, "no name: a \"?\" line, recorded"},
    {{0xE000},
     "?BOX DRAWINGS LOWER RIGHT CORNER DIAGONAL LINE\n",
     {},
     "the leading \"?\" is part of the name, and nothing is recorded"},
    {{0x0080, 0x009F, 0x0085},
     "?\n?\n?\n",
     {0x0080, 0x0085, 0x009F},
     "the C1 controls have no names"},
    {{0x4E00, 0x0041, 0x4E00},
     "?\nLATIN CAPITAL LETTER A\n?\n",
     {0x4E00},
     "a code point is recorded once however often it occurs"},
    {{0xFFFF, 0x00E9},
     "?\n?\n",
     {0x00E9, 0xFFFF},
     "code points no table gives, up to the top unit"},
    {{0x25A0, 0x2116},
     "BLACK SQUARE\nNUMERO SIGN\n",
     {},
     "names from above the Cyrillic block"},
};

TEST_F(NamesTest, Lines) {
  // The mode plays no part: no substitution text and no escape, ever.
  for (int mode : harness::all_modes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.why << ", mode " << mode);
      unconverted_chars.clear();
      EXPECT_TRUE(
          bytes_equal(encode_code_points(names, c.input, mode), c.expected));
      EXPECT_EQ(unconverted(), c.unconverted);
    }
  }
}

TEST_F(NamesTest, Cp866SourceGivesOneLinePerCharacter) {
  EXPECT_TRUE(bytes_equal(translate(coding::cp866, names, "Hi\r\n\x80"),
                          "LATIN CAPITAL LETTER H\n"
                          "LATIN SMALL LETTER I\n"
                          "CARRIAGE RETURN\n"
                          "LINE FEED\n"
                          "CYRILLIC CAPITAL LETTER A\n"));
  EXPECT_TRUE(unconverted_chars.empty());
}

TEST_F(NamesTest, LoneLastByteIsDropped) {
  EXPECT_TRUE(bytes_equal(encode_units(names, std::string("A\0\x01", 3)),
                          "LATIN CAPITAL LETTER A\n"));
  EXPECT_TRUE(unconverted_chars.empty());
}

TEST_F(NamesTest, ListingLongerThanSeveralBlocks) {
  // The input crosses a reader block edge and the names cross many writer
  // block edges, mid-name.
  const int count = block_size / 2 + 3;
  std::vector<int> input;
  std::string expected;
  for (int i = 0; i < count; ++i) {
    bool named = i % 3 != 2;
    input.push_back(named ? 0x0416 : 0x4E00);
    expected += named ? "CYRILLIC CAPITAL LETTER ZHE\n" : "?\n";
  }
  EXPECT_TRUE(bytes_equal(encode_code_points(names, input), expected));
  EXPECT_EQ(unconverted(), std::vector<int>{0x4E00});
}

TEST_F(NamesTest, LongestNameOverAndOverAcrossWriterBlocks) {
  // Each line of the longest name fills the most a code point can write, so
  // a listing of nothing else packs the writer's blocks fullest: every line
  // must come out whole, on both sides of each block edge.
  int longest = 0;
  for (const auto& [c, name] : char_names) {
    if (std::string(name).size() > std::string(char_names[longest]).size())
      longest = c;
  }
  const std::string line = std::string(char_names[longest]) + "\n";
  const int count = 3 * block_size / static_cast<int>(line.size()) + 5;
  std::string expected;
  for (int i = 0; i < count; ++i)
    expected += line;
  EXPECT_TRUE(bytes_equal(
      encode_code_points(names, std::vector<int>(count, longest)), expected));
  EXPECT_TRUE(unconverted_chars.empty());
}

TEST_F(NamesTest, NullIsNamedWhereverItFalls) {
  // U+0000 is a character with a name, not an end or a missing name, on
  // every path of the listing: the first and last unit, the unit that meets
  // the reader's block edge, the units just before each writer block edge,
  // and the unit right after one without a name.
  struct Row {
    std::vector<int> pattern;  // repeated to fill the listing
    const char* lines;         // what one repetition lists
    std::vector<int> unconverted;
    const char* why;
  };
  const Row rows[] = {
      {{0x0000}, "NULL\n", {}, "nothing but U+0000"},
      {{0x4E00, 0x0000},
       "?\nNULL\n",
       {0x4E00},
       "after a code point without a name"},
      {{0x0000, 0x0416},
       "NULL\nCYRILLIC CAPITAL LETTER ZHE\n",
       {},
       "between names"},
  };
  const int count = block_size / 2 + 3;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    start_new_run();
    build_char_names();
    std::vector<int> input;
    std::string expected;
    while (static_cast<int>(input.size()) < count) {
      input.insert(input.end(), row.pattern.begin(), row.pattern.end());
      expected += row.lines;
    }
    EXPECT_TRUE(bytes_equal(encode_code_points(names, input), expected));
    EXPECT_EQ(unconverted(), row.unconverted);
  }
}

TEST_F(NamesTest, DecodeNoneReadsAndWritesNothing) {
  EXPECT_TRUE(bytes_equal(harness::decode_bytes(names, "Hi\r\n"), ""));
  EXPECT_TRUE(unconverted_chars.empty());
  EXPECT_EQ(utf8_skips, 0);
}

}  // namespace
}  // namespace qirva
