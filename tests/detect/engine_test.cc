#include "detect/engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "detect/transcode.h"
#include "registry/registry.h"

namespace qirva::detect {
namespace {

TEST(EngineTest, IllFormedUtf8) {
  struct Case {
    std::string bytes;
    int strict;       // whole file
    int cut_is_fine;  // a window cut at its end
    const char* why;
  };
  const Case cases[] = {
      {"", 0, 0, "nothing"},
      {"abc", 0, 0, "ASCII"},
      {"\xD0\x9F\xD1\x80", 0, 0, "two two-byte forms"},
      {"\xE2\x80\x94", 0, 0, "a three-byte form"},
      {"\xF0\x9F\x98\x80", 0, 0, "a four-byte form"},
      {"\xD0", 1, 0, "a lead byte at the end"},
      {"a\xE2\x80", 1, 0, "a three-byte form cut after two"},
      {"\x80", 1, 1, "a continuation byte without a lead"},
      {"\xC0\x80", 2, 2, "an overlong form of U+0000: lead and tail both bad"},
      {"\xE0\x80\x80", 3, 3, "an overlong three-byte form: no byte starts one"},
      {"\xC2\x80", 0, 0, "U+0080, the first two-byte form"},
      {"\xE0\xA0\x80", 0, 0, "U+0800, the first three-byte form"},
      {"\xED\x9F\xBF", 0, 0, "U+D7FF, the last before the surrogates"},
      {"\xED\xA0\x80", 3, 3, "a surrogate"},
      {"\xF0\x90\x80\x80", 0, 0, "U+10000, the first four-byte form"},
      {"\xF4\x8F\xBF\xBF", 0, 0, "U+10FFFF, the last code point"},
      {"\xF4\x90\x80\x80", 4, 4, "past U+10FFFF"},
      {"\xD0"
       "a",
       1, 1, "a lead byte followed by ASCII"},
      {"\xF5\x80\x80\x80", 4, 4, "a lead byte past F4"},
      {"\xF8\x88\x80\x80\x80", 5, 5, "five-byte forms are gone"},
      {"\xCF\xF0\xE8\xE2\xE5\xF2", 6, 5, "CP1251 text, ending in a lead byte"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ill_formed_utf8(c.bytes, false), c.strict) << c.why;
    EXPECT_EQ(ill_formed_utf8(c.bytes, true), c.cut_is_fine) << c.why;
  }
}

// CP1251 bytes of "privet, mir" in small letters, and its UTF-8 form.
const char cp1251_text[] = "\xEF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0";
const char utf8_text[] =
    "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
    "\xD0\xBC\xD0\xB8\xD1\x80";

TEST(EngineTest, RanksEveryCandidateCheapestFirst) {
  Transcoder transcoder;
  Evaluation e = evaluate(transcoder, cp1251_text, true, true);
  ASSERT_EQ(e.readings.size(), candidate_codings().size());
  EXPECT_EQ(e.readings[0].coding, coding::cp1251);
  for (std::size_t i = 1; i < e.readings.size(); ++i)
    EXPECT_LE(e.readings[i - 1].bits(), e.readings[i].bits());
  EXPECT_TRUE(reads_as_russian(e.readings[0]));
}

TEST(EngineTest, AFormCutByTheWindowIsNotAFault) {
  Transcoder transcoder;
  const std::string cut = std::string(utf8_text) + "\xD0";
  for (bool whole : {false, true}) {
    Evaluation e = evaluate(transcoder, cut, whole, true);
    for (const Reading& r : e.readings) {
      if (r.coding != coding::utf8)
        continue;
      EXPECT_EQ(r.structure_bits > 0, whole) << "whole " << whole;
    }
  }
}

// Where a window cut inside the file ends for a reading: after its last
// whole form, so that a form cut by the window is no fault; at the end of
// the file every byte is read.
TEST(EngineTest, AWindowEndsAfterItsLastWholeForm) {
  struct Case {
    int coding;
    std::string bytes;
    bool whole;
    std::size_t read;  // the bytes of the reading
    bool faults;
    const char* why;
  };
  const Case cases[] = {
      {coding::utf8, utf8_text, false, sizeof utf8_text - 1, false,
       "a two-byte form at the end"},
      {coding::utf8, "a\xE2\x80\x94", false, 4, false,
       "a three-byte form at the end"},
      {coding::utf8, "a\xF0\x9F\x98\x80", false, 5, true,
       "a four-byte form at the end, which the decoder skips"},
      {coding::utf8, "a\xE2\x80", false, 1, false,
       "a three-byte form cut after two bytes"},
      {coding::utf8, "a\xF0\x9F\x98", false, 1, false,
       "a four-byte form cut after three bytes"},
      {coding::utf8, "a\xF0\x9F\x98", true, 4, true,
       "the same at the end of the file"},
      {coding::utf8, "a\x80", false, 2, true,
       "a continuation byte without a lead is no cut form"},
      {coding::ucs2le, std::string("a\0b", 3), false, 2, false,
       "the odd byte of a two-byte form"},
      {coding::ucs2le, std::string("a\0b", 3), true, 3, true,
       "an odd length at the end of the file"},
  };
  Transcoder transcoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Evaluation e = evaluate(transcoder, c.bytes, c.whole, true);
    for (const Reading& r : e.readings) {
      if (r.coding != c.coding)
        continue;
      EXPECT_EQ(r.bytes.size(), c.read);
      EXPECT_EQ(r.structure_bits > 0, c.faults);
    }
  }
}

// A reading is text while its faults, its strange characters and its cost
// a character stay within their bounds, and Russian text while it also has
// Russian letters, few of them right next to Latin ones in a word.
TEST(EngineTest, TheBoundsOfText) {
  struct Case {
    double faults;  // the reading's structure bits
    double bits;    // the model's
    std::int32_t characters;
    std::int32_t strange;
    std::int32_t russian;
    std::int32_t mixed;
    bool text;
    bool russian_text;
    const char* why;
  };
  const Case cases[] = {
      {0, 40, 10, 0, 10, 0, true, true, "Russian text"},
      {0, 40, 10, 0, 0, 0, true, false, "text without a Russian letter"},
      {2, 40, 10, 0, 10, 0, true, true, "faults of a twentieth of its bits"},
      {2.25, 40, 10, 0, 10, 0, false, false, "faults of more"},
      {0, 40, 8, 1, 7, 0, true, true, "one strange character in eight"},
      {0, 35, 7, 1, 6, 0, false, false, "one in seven"},
      {0, 79, 10, 0, 10, 0, true, true, "7.9 bits a character"},
      {0, 80, 10, 0, 10, 0, false, false, "8 bits a character"},
      {0, 40, 10, 0, 8, 2, true, true,
       "one Russian letter against a Latin one in four"},
      {0, 40, 10, 0, 7, 2, true, false, "one in three and a half"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Reading r;
    r.structure_bits = c.faults;
    r.score.bits = c.bits;
    r.score.characters = c.characters;
    r.score.strange = c.strange;
    r.score.russian = c.russian;
    r.score.mixed = c.mixed;
    EXPECT_EQ(reads_as_text(r), c.text);
    EXPECT_EQ(reads_as_russian(r), c.russian_text);
  }
}

TEST(EngineTest, AWindowInsideTheFileSkipsTheTailOfAForm) {
  struct Case {
    std::string window;
    const char* why;
  };
  const Case cases[] = {
      {std::string(utf8_text).substr(1), "inside a two-byte form"},
      {"\x80\x94 " + std::string(utf8_text), "inside a three-byte form"},
      {"\x9F\x98\x80 " + std::string(utf8_text), "inside a four-byte form"},
  };
  Transcoder transcoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Evaluation e = evaluate(transcoder, c.window, false, false);
    EXPECT_EQ(e.readings[0].coding, coding::utf8);
    EXPECT_EQ(e.readings[0].structure_bits, 0);
  }
}

TEST(EngineTest, CodingsThatReadTheSameTextTieInTheOrderOfPreference) {
  Transcoder transcoder;
  // Small letters without yo: CP866 and both Alternative codings agree.
  const char cp866[] = "\xAF\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0";
  Evaluation e = evaluate(transcoder, cp866, true, true);
  ASSERT_GE(e.readings.size(), 3u);
  EXPECT_EQ(e.readings[0].coding, coding::cp866);
  EXPECT_EQ(e.readings[1].coding, coding::alternative);
  EXPECT_EQ(e.readings[2].coding, coding::modified_alternative);
  EXPECT_EQ(e.readings[1].text, e.readings[0].text);
  EXPECT_EQ(e.readings[1].bits(), e.readings[0].bits());
}

// The forms are those coding D writes: every one of its fourteen bracket
// forms counts, as written and nothing like it.
TEST(EngineTest, BracketFormsAreThoseOfD) {
  const struct {
    std::string bytes;
    int count;
    const char* why;
  } cases[] = {
      {"<ch><Ch><sh><Sh><shch><Shch><'><`><o><O><e><E><u><U>", 14,
       "each form once"},
      {"<shch<sh>>", 1, "a broken form, then a whole one"},
      {"<SH><sH><x><a> <sh", 0, "letters D writes otherwise, or cut"},
      {"a<o>b", 1, "between letters"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(count_bracket_forms(c.bytes), c.count) << c.why;
}

}  // namespace
// Signs that follow a letter or another such sign, as KOI-7 writes letters
// and GOST's transliteration the soft sign; a sign after anything else, or
// a letter after a sign, is none.
TEST(EngineTest, SignsAfterLetters) {
  const struct {
    const char* bytes;
    int count;
    const char* why;
  } cases[] = {
      {"a`", 1, "right after the first letter"},
      {"`a", 0, "a sign before a letter"},
      {"y``", 2, "a sign after a sign after a letter"},
      {"1` `", 0, "after a digit and a space"},
      {"Z@[", 2, "the KOI-7 signs after a capital"},
      {"", 0, "nothing"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(count_after_letters(row.bytes, "@[\\]^_`"), row.count);
  }
}

}  // namespace qirva::detect
