/*
 * Checks the table of ASCII texts that stand in for characters some coding lacks, and the map
 * built from it. The table itself is tested for order, for printable texts, for covering exactly
 * the code points the coding tables call for, and for chosen texts. The last test fills the global
 * map with build_substitutions() and compares it with the table. That map is shared state, so the
 * test resets it before and after.
 */
#include "data/substitutions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <span>
#include <string>

#include "data/code_tables.h"
#include "registry/registry.h"
#include "state/state.h"
#include "tests/support/coding_harness.h"

namespace qirva {
namespace {

std::string hex(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(value));
  return text;
}

// Shows texts as bytes, so that quotes, backslashes and unprintable bytes are plain in a failure:
// a double quote and E give "22 45". An empty text gives an empty string.
std::string hex_bytes(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "%s%02X", out.empty() ? "" : " ", c);
    out += byte;
  }
  return out;
}

// The table as a range.
std::span<const Substitution> all_substitutions() {
  return {substitution_table, static_cast<std::size_t>(substitution_count)};
}

TEST(SubstitutionsTest, AscendingPrintableTexts) {
  for (int i = 0; i < substitution_count; ++i) {
    const Substitution& s = substitution_table[i];
    SCOPED_TRACE(hex(s.code_point));
    if (i > 0) {
      // Strictly less between neighbours is enough to prove the whole table sorted and free of
      // duplicates.
      EXPECT_LT(substitution_table[i - 1].code_point, s.code_point)
          << "not ascending, or twice";
    }
    // Fatal, because strlen must not be given a null pointer.
    ASSERT_NE(s.text, nullptr);
    const std::size_t length = std::strlen(s.text);
    EXPECT_GE(length, 1u);
    EXPECT_LE(length, 14u) << s.text;
    for (std::size_t k = 0; k < length; ++k) {
      // Holds whether char is signed or not: a byte from 0x80 up is either negative and fails the
      // first test, or too large and fails the second.
      EXPECT_TRUE(s.text[k] >= 0x20 && s.text[k] <= 0x7E)
          << "byte " << k << " of " << hex_bytes(s.text);
    }
  }
}

// Every code point a table gives from U+00A0 up, except the basic Cyrillic
// letters; the hard sign keeps its entry because koi8 lacks it.
TEST(SubstitutionsTest, CoversExactlyWhatSomeCodingLacks) {
  // Put in by hand because the loop below leaves out 0x0410..0x044F, and 0x042A lies in that
  // range.
  std::set<std::int32_t> expected = {0x042A};
  for (int coding : harness::table_codings()) {
    const CodeTable* table = codings[coding].table;
    for (std::int32_t cp : *table) {
      // The lower bound also drops holes, which are 0, and the C1 controls. Yo, 0x0401 and 0x0451,
      // lies outside the basic range and stays in.
      if (cp >= 0x00A0 && !(cp >= 0x0410 && cp <= 0x044F)) {
        expected.insert(cp);
      }
    }
  }
  std::set<std::int32_t> ours;
  for (const Substitution& s : all_substitutions()) {
    ours.insert(s.code_point);
  }
  for (std::int32_t cp : expected) {
    EXPECT_TRUE(ours.count(cp)) << hex(cp) << " has no substitution";
  }
  for (std::int32_t cp : ours) {
    EXPECT_TRUE(expected.count(cp)) << hex(cp) << " needs none";
  }
  // The set hides a code point listed twice; comparing with the table's own count brings it out.
  EXPECT_EQ(expected.size(), static_cast<std::size_t>(substitution_count));
}

TEST(SubstitutionsTest, TellingTexts) {
  struct Case {
    std::int32_t code_point;
    const char* text;
    const char* why;
  };
  // The letters after the quote are written \x45 and \x65 because a hex escape takes in every hex
  // digit that follows: "\x22E" would be a single escape.
  const Case cases[] = {
      {0x20AC, "<Euro>", "a name in angle brackets"},
      {0x2014, "--", "em dash"},
      {0x042A, "<Hard>", "the one basic letter with an entry"},
      {0x00A0, " ", "no-break space is a plain space"},
      {0x0401, "\x22\x45", "yo: a double quote before E"},
      {0x0451, "\x22\x65", "small yo"},
      {0x00B6, "\x5C\x7C", "pilcrow: backslash and bar"},
      {0x2018, "\x60", "grave accent alone"},
      {0x201C, "\x60\x60", "two grave accents"},
      {0xE001, "\x5C", "backslash alone"},
      {0x2310, "<reversed not>", "the longest text"},
      {0x2116, "No", "numero sign"},
      {0x25A0, "=", "last before the private-use pieces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.code_point) + " (" + c.why + ")");
    const Substitution* found = nullptr;
    for (const Substitution& s : all_substitutions()) {
      if (s.code_point == c.code_point) {
        found = &s;
      }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(hex_bytes(found->text), hex_bytes(c.text));
  }
}

TEST(SubstitutionsTest, LongestTextIsReversedNot) {
  std::size_t longest = 0;
  std::int32_t longest_at = 0;
  for (const Substitution& s : all_substitutions()) {
    // Strictly greater keeps the first of several equally long texts.
    if (std::strlen(s.text) > longest) {
      longest = std::strlen(s.text);
      longest_at = s.code_point;
    }
  }
  EXPECT_EQ(hex(longest_at), hex(0x2310));
  EXPECT_EQ(longest, 14u);
}

TEST(SubstitutionsTest, BuildFillsTheMapExactly) {
  reset_conversion_state();
  ASSERT_TRUE(substitutions.empty());
  build_substitutions();
  // Counted before the lookups below, since [] on a standard map adds a missing key and would
  // change the size.
  ASSERT_EQ(substitutions.size(), static_cast<std::size_t>(substitution_count));
  for (const Substitution& s : all_substitutions()) {
    EXPECT_EQ(substitutions[s.code_point], s.text) << hex(s.code_point);
  }
  EXPECT_EQ(substitutions.count(0x0410), 0u) << "basic letters have none";
  EXPECT_EQ(substitutions.count(0x0080), 0u) << "C1 controls have none";
  reset_conversion_state();
}

}  // namespace
}  // namespace qirva
