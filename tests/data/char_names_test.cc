/*
 * Checks the character name data against three sources: the code tables, a list of hand-chosen
 * names and, where it is built in, ICU. The data is a set of parallel arrays, a code point and an
 * offset for each entry, with the offsets pointing into one long text. The first tests read those
 * arrays directly, and the last two go through the map that build_char_names fills from them. That
 * map is shared state, so these two reset it before building and again at the end.
 */
#include "data/char_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>

#include "data/code_tables.h"
#include "registry/registry.h"
#include "state/state.h"
#include "tests/support/coding_harness.h"

#if QIRVA_HAVE_ICU
#include <unicode/uchar.h>
#include <unicode/utypes.h>
#endif

namespace qirva {
namespace {

// Pads to at least four digits, so 0x41 becomes U+0041. Eight digits, the most a 32-bit value
// needs, still fit the buffer.
std::string hex(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(value));
  return text;
}

// The result points into the shared text and runs to the next NUL, so i must be below
// char_name_count.
const char* name_at(int i) {
  return char_name_text + char_name_offsets[i];
}

// The names that do not come from the standard's character names.
struct Exception {
  std::int32_t code_point;
  const char* name;
};

// Each code point here must also have an entry in the data, because HandChosenNames compares the
// number of matches with the size of this list. ICU must have no character name for it either, or
// StandardNamesMatchIcu fails.
const Exception exceptions[] = {
    // Controls: the standard gives them aliases only.
    {0x0000, "NULL"},
    {0x0001, "START OF HEADING"},
    {0x0002, "START OF TEXT"},
    {0x0003, "END OF TEXT"},
    {0x0004, "END OF TRANSMISSION"},
    {0x0005, "ENQUIRY"},
    {0x0006, "ACKNOWLEDGE"},
    {0x0007, "BELL"},  // not the alias ALERT
    {0x0008, "BACKSPACE"},
    {0x0009, "HORIZONTAL TABULATION"},
    {0x000A, "LINE FEED"},
    {0x000B, "VERTICAL TABULATION"},
    {0x000C, "FORM FEED"},
    {0x000D, "CARRIAGE RETURN"},
    {0x000E, "SHIFT OUT"},
    {0x000F, "SHIFT IN"},
    {0x0010, "DATA LINK ESCAPE"},
    {0x0011, "DEVICE CONTROL ONE"},
    {0x0012, "DEVICE CONTROL TWO"},
    {0x0013, "DEVICE CONTROL THREE"},
    {0x0014, "DEVICE CONTROL FOUR"},
    {0x0015, "NEGATIVE ACKNOWLEDGE"},
    {0x0016, "SYNCHRONOUS IDLE"},
    {0x0017, "END OF TRANSMISSION BLOCK"},
    {0x0018, "CANCEL"},
    {0x0019, "END OF MEDIUM"},
    {0x001A, "SUBSTITUTE"},
    {0x001B, "ESCAPE"},
    {0x001C, "FILE SEPARATOR"},
    {0x001D, "GROUP SEPARATOR"},
    {0x001E, "RECORD SEPARATOR"},
    {0x001F, "UNIT SEPARATOR"},
    {0x007F, "DELETE"},
    // Private use: pieces of the DOS codings that Unicode lacks.
    {0xE000, "?BOX DRAWINGS LOWER RIGHT CORNER DIAGONAL LINE"},
    {0xE001, "?BOX DRAWINGS LOWER LEFT CORNER DIAGONAL LINE"},
    {0xE002, "?BOX DRAWINGS UPPER LEFT CORNER DIAGONAL LINE"},
    {0xE003, "?BOX DRAWINGS UPPER RIGHT CORNER DIAGONAL LINE"},
};

// A null result means that the name must be the standard one.
const Exception* find_exception(std::int32_t cp) {
  for (const Exception& e : exceptions) {
    if (e.code_point == cp) {
      return &e;
    }
  }
  return nullptr;
}

// ASCII, and every code point a table gives, less the C1 controls.
std::set<std::int32_t> expected_code_points() {
  std::set<std::int32_t> points;
  for (std::int32_t cp = 0; cp < 0x80; ++cp) {
    points.insert(cp);
  }
  for (int coding : harness::table_codings()) {
    // The table is dereferenced unchecked, so table_codings() may list only codings that have one.
    const CodeTable* table = codings[coding].table;
    for (std::int32_t cp : *table) {
      // A zero cell adds nothing: U+0000 is already in the set from the ASCII loop.
      if (cp != 0 && !(cp >= 0x80 && cp <= 0x9F)) {
        points.insert(cp);
      }
    }
  }
  return points;
}

TEST(CharNamesTest, CoversExactlyTheTablesCodePoints) {
  std::set<std::int32_t> ours;
  for (int i = 0; i < char_name_count; ++i) {
    // insert() reports false for a code point already present, which a set would otherwise
    // swallow.
    EXPECT_TRUE(ours.insert(char_name_code_points[i]).second)
        << hex(char_name_code_points[i]) << " occurs twice";
  }
  const std::set<std::int32_t> expected = expected_code_points();
  EXPECT_EQ(expected.size(), static_cast<std::size_t>(char_name_count));
  // The sizes alone could agree by chance, so both directions are searched, and each failure names
  // its code point.
  for (std::int32_t cp : expected) {
    EXPECT_TRUE(ours.count(cp)) << hex(cp) << " has no name";
  }
  for (std::int32_t cp : ours) {
    EXPECT_TRUE(expected.count(cp)) << hex(cp) << " is in no table";
  }
}

TEST(CharNamesTest, TextHoldsTheNamesOneAfterAnother) {
  int next = 0;
  for (int i = 0; i < char_name_count; ++i) {
    SCOPED_TRACE(hex(char_name_code_points[i]));
    // Each offset must be the sum of the lengths before it, leaving no gap or overlap. A wrong one
    // stops the test, since the entries after it would be measured from a false start.
    ASSERT_EQ(char_name_offsets[i], next) << "entry " << i;
    const std::string name = name_at(i);
    // The extra one is the closing NUL: after SPACE the next name starts 6 bytes on.
    next += static_cast<int>(name.size()) + 1;
    // The bounds fit the present names closely: BELL has 4 characters, and the longest box-drawing
    // name in the lookup test below has 50. A longer name needs a new limit.
    EXPECT_GE(name.size(), 4u) << name;
    EXPECT_LE(name.size(), 50u) << name;
    // Everything from U+E000 up counts as private use, so a table that gained a code point above
    // that area, such as U+FEFF, would make this demand a question mark in its name.
    const bool private_use = char_name_code_points[i] >= 0xE000;
    EXPECT_EQ(name[0] == '?', private_use) << name;
    for (std::size_t k = private_use ? 1 : 0; k < name.size(); ++k) {
      const char c = name[k];
      EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == ' ' || c == '-' || c == '9')
          << name << ": '" << c << "' at " << k;
    }
    // The character test above lets a 9 through anywhere, and this narrows it to the two quotation
    // marks.
    if (name.find('9') != std::string::npos) {
      EXPECT_TRUE(name == "SINGLE LOW-9 QUOTATION MARK" ||
                  name == "DOUBLE LOW-9 QUOTATION MARK")
          << name;
    }
  }
}

TEST(CharNamesTest, HandChosenNames) {
  int found = 0;
  for (int i = 0; i < char_name_count; ++i) {
    if (const Exception* e = find_exception(char_name_code_points[i])) {
      EXPECT_STREQ(name_at(i), e->name) << hex(e->code_point);
      ++found;
    }
  }
  // Without the count, an exception whose entry had vanished from the data would go unnoticed.
  EXPECT_EQ(found, static_cast<int>(std::size(exceptions)));
}

TEST(CharNamesTest, StandardNamesMatchIcu) {
#if QIRVA_HAVE_ICU
  int standard = 0;
  for (int i = 0; i < char_name_count; ++i) {
    const std::int32_t cp = char_name_code_points[i];
    char icu_name[128];
    // ICU functions return at once when the status already holds a failure, so it starts fresh for
    // each call.
    UErrorCode status = U_ZERO_ERROR;
    u_charName(cp, U_UNICODE_CHAR_NAME, icu_name, sizeof icu_name, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << hex(cp) << ": " << u_errorName(status);
    if (find_exception(cp) != nullptr) {
      // Why the exceptions exist: ICU has no character name for them.
      EXPECT_STREQ(icu_name, "") << hex(cp);
      continue;
    }
    EXPECT_STREQ(name_at(i), icu_name) << hex(cp);
    ++standard;
  }
  // Every name but the exceptions was compared.
  EXPECT_EQ(standard,
            char_name_count - static_cast<int>(std::size(exceptions)));
#else
  // A skip shows up in the results, where an empty body would pass as if the names had been
  // compared.
  GTEST_SKIP() << "built without ICU; the standard names are not checked";
#endif
}

TEST(CharNamesTest, BuildFillsTheMapWithEveryEntry) {
  reset_conversion_state();
  build_char_names();
  ASSERT_EQ(char_names.size(), static_cast<std::size_t>(char_name_count));
  for (int i = 0; i < char_name_count; ++i) {
    // Both sides are C strings, so this compares addresses: the map must point into the shared
    // text and not at a copy. The index operator adds a missing key with a null value, which then
    // fails the comparison.
    EXPECT_EQ(char_names[char_name_code_points[i]], name_at(i))
        << hex(char_name_code_points[i]);
  }
  // Every run builds it again; nothing piles up.
  build_char_names();
  EXPECT_EQ(char_names.size(), static_cast<std::size_t>(char_name_count));
  reset_conversion_state();
}

TEST(CharNamesTest, Lookups) {
  struct Case {
    std::int32_t code_point;
    const char* name;  // null: no name
    const char* why;
  };
  // The null rows lie just outside the data: both ends of the C1 range, a letter that no table has
  // and the code point after the last private-use piece.
  const Case cases[] = {
      {0x0009, "HORIZONTAL TABULATION", "control, hand-chosen"},
      {0x000A, "LINE FEED", "control, hand-chosen"},
      {0x0007, "BELL", "not the standard alias ALERT"},
      {0x0020, "SPACE", "first printable ASCII"},
      {0x00A0, "NO-BREAK SPACE", "hyphen in a name"},
      {0x042A, "CYRILLIC CAPITAL LETTER HARD SIGN", "koi8 lacks it"},
      {0x201A, "SINGLE LOW-9 QUOTATION MARK", "digit in a name"},
      {0x256A, "BOX DRAWINGS VERTICAL SINGLE AND HORIZONTAL DOUBLE",
       "longest name"},
      {0xE000, "?BOX DRAWINGS LOWER RIGHT CORNER DIAGONAL LINE", "private use"},
      {0x0080, nullptr, "C1 control from ISO 8859-5"},
      {0x009F, nullptr, "C1 control from ISO 8859-5"},
      {0x00E9, nullptr, "in no table"},
      {0xE004, nullptr, "past the private-use pieces"},
  };
  reset_conversion_state();
  build_char_names();
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.code_point) + " (" + c.why + ")");
    // find() leaves the map as it is, while the index operator would add the very code points that
    // should be absent.
    const auto it = char_names.find(c.code_point);
    if (c.name == nullptr) {
      EXPECT_EQ(it, char_names.end());
    } else {
      // This has to stop the test, as the next line dereferences the iterator.
      ASSERT_NE(it, char_names.end());
      EXPECT_STREQ(it->second, c.name);
    }
  }
  reset_conversion_state();
}

}  // namespace
}  // namespace qirva
