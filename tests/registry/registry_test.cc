#include "registry/registry.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>

#include "codings/koi7.h"
#include "codings/names.h"
#include "codings/single_byte.h"
#include "codings/translit_gost.h"
#include "codings/translit_koi7.h"
#include "codings/ucs2.h"
#include "codings/utf8.h"
#include "data/code_tables.h"
#include "driver/driver.h"

namespace qirva {
namespace {

std::string row_name(int n) {
  return std::string("coding ") + codings[n].letter + " (" + codings[n].label +
         ")";
}

TEST(RegistryTest, EachRowSitsAtTheNumberOfItsLetter) {
  std::set<char> letters;
  for (int n = 0; n < coding_count; ++n) {
    SCOPED_TRACE(row_name(n));
    const char letter = codings[n].letter;
    EXPECT_EQ(coding_letter(n), letter);
    EXPECT_EQ(coding_number(letter), n);
    EXPECT_TRUE(letters.insert(letter).second) << "letter used twice";
    // The command line takes the small letters for the same codings.
    if (letter >= 'A' && letter <= 'Z') {
      EXPECT_EQ(coding_number(static_cast<char>(letter - 'A' + 'a')), n);
    }
  }
}

// Each named number picks the coding its name says, as the code tells the
// codings apart: by their byte tables, and where a table is shared or
// missing, by their decoders. (The letters and labels are held to the usage
// text below, and through it to the manual and the README.)
TEST(RegistryTest, NamedNumbersPickTheirCodings) {
  const struct {
    int number;
    const char* name;
    const CodeTable* table;
    Coder decoder;
  } cases[] = {
      {coding::ucs2le, "ucs2le", nullptr, copy_ucs2le},
      {coding::utf8, "utf8", nullptr, decode_utf8},
      {coding::koi8r, "koi8r", &koi8r_table, decode_single_byte},
      {coding::cp866, "cp866", &cp866_table, decode_single_byte},
      {coding::iso8859_5, "iso8859_5", &iso8859_5_table, decode_single_byte},
      {coding::cp1251, "cp1251", &cp1251_table, decode_single_byte},
      {coding::mac_cyrillic, "mac_cyrillic", &mac_cyrillic_table,
       decode_single_byte},
      {coding::modified_alternative, "modified_alternative",
       &modified_alternative_table, decode_single_byte},
      {coding::alternative, "alternative", &alternative_table,
       decode_single_byte},
      {coding::main_dos, "main_dos", &main_table, decode_single_byte},
      {coding::bulgarian, "bulgarian", &bulgarian_table, decode_single_byte},
      {coding::koi8, "koi8", &koi8_table, decode_single_byte},
      {coding::koi7, "koi7", &koi8r_table, decode_koi7},
      {coding::translit_koi7, "translit_koi7", &koi8r_table,
       decode_translit_koi7},
      {coding::translit_gost, "translit_gost", &koi8r_table,
       decode_translit_gost},
      {coding::names, "names", nullptr, decode_none},
      {coding::utf16be, "utf16be", nullptr, swap_utf16be},
  };
  std::set<int> numbers;
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string("coding::") + row.name);
    ASSERT_TRUE(is_result_coding(row.number)) << row.number;
    EXPECT_EQ(codings[row.number].table, row.table);
    EXPECT_EQ(codings[row.number].decoder, row.decoder);
    EXPECT_TRUE(numbers.insert(row.number).second) << "a number named twice";
  }
}

TEST(RegistryTest, LetterArithmeticOutsideTheLetters) {
  // The rule is arithmetic on the signed byte: what is not a letter still
  // gives a number, which the caller must check.
  const struct {
    char letter;
    int number;
    const char* why;
  } cases[] = {
      {':', 10, "the byte after 9 counts on"},
      {'@', 16, "the byte before A"},
      {'?', 15, "so ? is F"},
      {'H', 17, "the letter after G"},
      {'h', 17, "the small letter after g"},
      {'/', -1, "the byte before 0"},
      {'-', -3, "a dash"},
      {'\0', -48, "NUL"},
      {static_cast<char>(0x80), -176, "0x80 is negative as a signed byte"},
      {static_cast<char>(0xFF), -49, "0xFF is -1"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(coding_number(row.letter), row.number);
  }
}

TEST(RegistryTest, LabelsAreDistinctAndPlain) {
  std::set<std::string> labels;
  for (int n = 0; n < coding_count; ++n) {
    SCOPED_TRACE(row_name(n));
    const std::string label = codings[n].label;
    EXPECT_FALSE(label.empty());
    EXPECT_TRUE(labels.insert(label).second) << "label used twice";
    EXPECT_EQ(label.find_first_of("\t\n"), std::string::npos);
  }
}

// No two families share a routine, and the codings of a family that differ
// only in their table share both of theirs.
TEST(RegistryTest, RoutinesFollowTheFamily) {
  for (int a = 0; a < coding_count; ++a) {
    for (int b = a + 1; b < coding_count; ++b) {
      SCOPED_TRACE(row_name(a) + " and " + row_name(b));
      if (codings[a].family != codings[b].family) {
        EXPECT_NE(codings[a].decoder, codings[b].decoder);
        EXPECT_NE(codings[a].encoder, codings[b].encoder);
      } else if (codings[a].table != nullptr && codings[b].table != nullptr) {
        EXPECT_EQ(codings[a].decoder, codings[b].decoder);
        EXPECT_EQ(codings[a].encoder, codings[b].encoder);
      }
    }
  }
}

TEST(RegistryTest, TablesFollowTheFamily) {
  std::set<const CodeTable*> single_byte_tables;
  for (int n = 0; n < coding_count; ++n) {
    SCOPED_TRACE(row_name(n));
    const Coding& row = codings[n];
    switch (row.family) {
      case Family::single_byte:
        ASSERT_NE(row.table, nullptr);
        EXPECT_TRUE(single_byte_tables.insert(row.table).second)
            << "two single-byte codings with one table";
        break;
      case Family::koi7:
      case Family::translit_koi7:
      case Family::translit_gost:
        // The seven-bit codings take their letters from KOI8-R.
        EXPECT_EQ(row.table, &koi8r_table);
        break;
      case Family::ucs2:
      case Family::utf8:
      case Family::names:
        EXPECT_EQ(row.table, nullptr);
        break;
    }
  }
  EXPECT_EQ(codings[coding::koi8r].table, &koi8r_table);
}

TEST(RegistryTest, UnicodeFormsAndDirections) {
  for (int n = 0; n < coding_count; ++n) {
    SCOPED_TRACE(row_name(n));
    const Family family = codings[n].family;
    EXPECT_EQ(codings[n].unicode,
              family == Family::ucs2 || family == Family::utf8);
    EXPECT_TRUE(is_result_coding(n));
    EXPECT_EQ(is_source_coding(n), family != Family::names);
  }
  for (int n : {-1, coding_count, -176}) {
    EXPECT_FALSE(is_source_coding(n)) << n;
    EXPECT_FALSE(is_result_coding(n)) << n;
  }
}

// The detector reads a file in every source coding, in the order of their
// ranks: each source coding once, F never.
TEST(RegistryTest, SourceCodingsByRank) {
  const std::span<const int> ranked = source_codings_by_rank();
  std::set<int> seen;
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    const int n = ranked[i];
    ASSERT_TRUE(is_source_coding(n)) << "place " << i << ": " << n;
    SCOPED_TRACE(row_name(n));
    EXPECT_EQ(codings[n].rank, static_cast<int>(i) + 1);
    EXPECT_TRUE(seen.insert(n).second) << "listed twice";
  }
  for (int n = 0; n < coding_count; ++n) {
    EXPECT_EQ(seen.count(n) == 1, is_source_coding(n)) << row_name(n);
  }
}

// The usage text spells the codings out by hand; it must show every row's
// letter and label, in number order, two a line, the left one padded with
// tabs to the tab stop at column 40.
TEST(RegistryTest, UsageTextListsTheRegistrysLabels) {
  const std::string usage = usage_text;
  const std::string head = "codings:\n";
  const std::string tail = "Examples:\n";
  const std::size_t from = usage.find(head);
  const std::size_t to = usage.find(tail);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string listed =
      usage.substr(from + head.size(), to - from - head.size());

  constexpr std::size_t right_column = 40;
  std::string expected;
  for (int n = 0; n < coding_count; ++n) {
    std::string entry =
        std::string("  ") + codings[n].letter + ": " + codings[n].label;
    const bool left = n % 2 == 0 && n + 1 < coding_count;
    if (left) {
      ASSERT_LT(entry.size(), right_column) << row_name(n);
      std::size_t column = entry.size();
      while (column < right_column) {
        entry += '\t';
        column = (column / 8 + 1) * 8;
      }
    } else {
      entry += '\n';
    }
    expected += entry;
  }
  EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace qirva
