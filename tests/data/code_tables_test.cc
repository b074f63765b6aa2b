/*
 * Checks ten tables that map the bytes 0x80..0xFF to code points, reading them through at() and
 * printing values through hex(). One test walks the list of all the tables for rules that hold in
 * general, such as no code point given twice. Others pin single entries, last rows, ranges
 * borrowed from another table and letters a coding lacks. The five standard code pages are also
 * compared with the system's iconv, where a short list of known differences takes the place of
 * equality. The tests only read the tables, so they can run in any order.
 */
#include "data/code_tables.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>

namespace qirva {
namespace {

// Points at the table instead of copying it, because Invariants recognises CP1251 by comparing
// addresses.
struct NamedTable {
  const char* name;
  const CodeTable* table;
};

// Invariants alone walks this list, so a new table gets those checks only once it is added here.
const NamedTable all_tables[] = {
    {"koi8r_table", &koi8r_table},
    {"cp866_table", &cp866_table},
    {"iso8859_5_table", &iso8859_5_table},
    {"cp1251_table", &cp1251_table},
    {"mac_cyrillic_table", &mac_cyrillic_table},
    {"modified_alternative_table", &modified_alternative_table},
    {"alternative_table", &alternative_table},
    {"main_table", &main_table},
    {"bulgarian_table", &bulgarian_table},
    {"koi8_table", &koi8_table},
};

// Values are compared as this text so that a failure prints hex instead of decimal. A negative
// value wraps: -1 becomes "0xFFFFFFFF", which still fits the 16 bytes.
std::string hex(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

// The tables hold only the upper half, so byte 0x98 is entry 0x18. The byte must lie in
// 0x80..0xFF; nothing here checks it.
std::int32_t at(const CodeTable& table, int byte) {
  return table[byte - 0x80];
}

TEST(CodeTablesTest, Invariants) {
  for (const NamedTable& t : all_tables) {
    SCOPED_TRACE(t.name);
    const CodeTable& table = *t.table;
    // Fatal, since at() goes up to entry 127 below.
    ASSERT_EQ(table.size(), 128u);
    // Built as the encoders build it: bytes 0..255 in ascending order, the
    // bytes below 0x80 standing for themselves.
    std::map<std::int32_t, int> reverse;
    // With the ASCII bytes in the map first, a table entry that repeats one of them also fails as
    // a duplicate.
    for (int byte = 0; byte < 0x80; ++byte) {
      reverse[byte] = byte;
    }
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      const std::int32_t cp = at(table, byte);
      SCOPED_TRACE("byte " + hex(byte) + " gives " + hex(cp));
      const bool is_cp1251_hole = &table == &cp1251_table && byte == 0x98;
      // A hole must leave the loop before the map is touched: key 0 already belongs to byte 0, so
      // it would be reported as a duplicate as well as out of range.
      if (cp == 0) {
        EXPECT_TRUE(is_cp1251_hole) << "only CP1251 0x98 stands for nothing";
        continue;
      }
      // The exception works both ways: CP1251 0x98 fails here if it ever gives a character.
      EXPECT_FALSE(is_cp1251_hole);
      EXPECT_GE(cp, 0x0080) << "would clash with an ASCII byte";
      EXPECT_LE(cp, 0xE003);
      // emplace leaves an existing key alone, so on a duplicate the message can still name the
      // earlier byte. Assigning with [] would overwrite it unnoticed.
      EXPECT_TRUE(reverse.emplace(cp, byte).second)
          << "already given by byte " << hex(reverse[cp]);
    }
    // The reverse is a function: every byte that stands for a character is
    // the one its code point encodes to.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      // Holes are skipped because looking up 0 would find byte 0, not the byte being checked.
      if (at(table, byte) != 0) {
        EXPECT_EQ(reverse[at(table, byte)], byte) << "byte " << hex(byte);
      }
    }
  }
}

// Entries that tell the tables apart, or that a slip in typing would change.
struct Entry {
  const CodeTable* table;
  const char* table_name;
  int byte;
  // 0 means that the byte stands for no character, as for CP1251 0x98.
  std::int32_t code_point;
};

const Entry telling_entries[] = {
    {&koi8r_table, "koi8r", 0x9A, 0x00A0},
    {&koi8r_table, "koi8r", 0xA3, 0x0451},
    {&koi8r_table, "koi8r", 0xB3, 0x0401},
    {&koi8r_table, "koi8r", 0xBF, 0x00A9},
    {&koi8r_table, "koi8r", 0xC0, 0x044E},
    {&koi8r_table, "koi8r", 0xFF, 0x042A},
    {&cp866_table, "cp866", 0xFC, 0x2116},
    {&cp866_table, "cp866", 0xFD, 0x00A4},
    {&iso8859_5_table, "iso8859_5", 0xAD, 0x00AD},
    {&iso8859_5_table, "iso8859_5", 0xF0, 0x2116},
    {&iso8859_5_table, "iso8859_5", 0xFD, 0x00A7},
    {&cp1251_table, "cp1251", 0x88, 0x20AC},
    {&cp1251_table, "cp1251", 0x98, 0},
    {&cp1251_table, "cp1251", 0xA5, 0x0490},
    {&cp1251_table, "cp1251", 0xB4, 0x0491},
    {&cp1251_table, "cp1251", 0xB9, 0x2116},
    {&mac_cyrillic_table, "mac_cyrillic", 0xA2, 0x0490},
    {&mac_cyrillic_table, "mac_cyrillic", 0xB6, 0x0491},
    {&mac_cyrillic_table, "mac_cyrillic", 0xDF, 0x044F},
    {&mac_cyrillic_table, "mac_cyrillic", 0xFF, 0x20AC},
    // 9: box drawing first, the letters where ISO 8859-5 has them.
    {&main_table, "main", 0x80, 0x2567},
    {&main_table, "main", 0x9B, 0x2591},
    {&main_table, "main", 0xA0, 0x250C},
    {&main_table, "main", 0xAF, 0x2580},
    // A: Greek and mathematical signs of code page 437 at 0xE0..0xFF.
    {&bulgarian_table, "bulgarian", 0xC0, 0x2514},
    {&bulgarian_table, "bulgarian", 0xD5, 0x2116},
    {&bulgarian_table, "bulgarian", 0xD6, 0x00A4},
    {&bulgarian_table, "bulgarian", 0xE0, 0x03B1},
    {&bulgarian_table, "bulgarian", 0xE1, 0x00DF},
    {&bulgarian_table, "bulgarian", 0xFC, 0x207F},
    {&bulgarian_table, "bulgarian", 0xFF, 0x00A0},
    // B: Latin letters of code page 437 at 0xA0..0xAF; no hard sign at 0xFF.
    {&koi8_table, "koi8", 0xA0, 0x00E1},
    {&koi8_table, "koi8", 0xA9, 0x2310},
    {&koi8_table, "koi8", 0xAF, 0x00BB},
    {&koi8_table, "koi8", 0xFF, 0x00A0},
};

TEST(CodeTablesTest, TellingEntries) {
  for (const Entry& e : telling_entries) {
    EXPECT_EQ(hex(at(*e.table, e.byte)), hex(e.code_point))
        << e.table_name << " byte " << hex(e.byte);
  }
}

TEST(CodeTablesTest, LastRowsOfTheDosAlternatives) {
  struct Row {
    const CodeTable* table;
    const char* name;
    // Element i belongs to byte 0xF0 + i. Element 2, byte 0xF2, already tells the codings apart:
    // 0x2265 in modified_alternative, 0xE000 in alternative.
    std::int32_t last_row[16];
  };
  const Row rows[] = {
      // 7: the signs of code page 437 at 0xF2..0xF7, 0xFC and 0xFD.
      {&modified_alternative_table,
       "modified_alternative",
       {0x0401, 0x0451, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
        0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0}},
      // 8: four private-use diagonal pieces, arrows, division and plus-minus.
      {&alternative_table,
       "alternative",
       {0x0401, 0x0451, 0xE000, 0xE001, 0xE002, 0xE003, 0x2192, 0x2190, 0x2193,
        0x2191, 0x00F7, 0x00B1, 0x2116, 0x00A4, 0x25A0, 0x00A0}},
      // 9 has the last row of 8.
      {&main_table,
       "main",
       {0x0401, 0x0451, 0xE000, 0xE001, 0xE002, 0xE003, 0x2192, 0x2190, 0x2193,
        0x2191, 0x00F7, 0x00B1, 0x2116, 0x00A4, 0x25A0, 0x00A0}},
  };
  for (const Row& row : rows) {
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(hex(at(*row.table, 0xF0 + i)), hex(row.last_row[i]))
          << row.name << " byte " << hex(0xF0 + i);
    }
  }
}

TEST(CodeTablesTest, SharedRanges) {
  // Both first and last are included. With a source, base is ignored; without one, source_first
  // is.
  struct Range {
    const CodeTable* table;
    const char* name;
    int first;
    int last;
    const CodeTable* source;  // null: consecutive code points from base
    int source_first;
    std::int32_t base;
  };
  // The ends are where the likeness stops: koi8 follows koi8r up to 0xFE, but at 0xFF it has
  // 0x00A0 where koi8r has 0x042A.
  const Range ranges[] = {
      {&modified_alternative_table, "modified_alternative <- cp866", 0x80, 0xF1,
       &cp866_table, 0x80, 0},
      {&alternative_table, "alternative <- cp866", 0x80, 0xF1, &cp866_table,
       0x80, 0},
      {&main_table, "main letters", 0xB0, 0xEF, nullptr, 0, 0x0410},
      {&bulgarian_table, "bulgarian letters", 0x80, 0xBF, nullptr, 0, 0x0410},
      {&bulgarian_table, "bulgarian <- cp866 box drawing", 0xDB, 0xDF,
       &cp866_table, 0xDB, 0},
      {&koi8_table, "koi8 <- cp866 0xC0..", 0x80, 0x9F, &cp866_table, 0xC0, 0},
      {&koi8_table, "koi8 <- cp866 0xB0..", 0xB0, 0xBF, &cp866_table, 0xB0, 0},
      {&koi8_table, "koi8 <- koi8r letters", 0xC0, 0xFE, &koi8r_table, 0xC0, 0},
  };
  for (const Range& r : ranges) {
    for (int byte = r.first; byte <= r.last; ++byte) {
      // The offset from first is carried over to the source or the base. For koi8 byte 0x85 it is
      // 5, so cp866 0xC5 is expected; for main byte 0xEF it is 0x3F, so 0x0410 + 0x3F = 0x044F.
      const std::int32_t expected =
          r.source != nullptr ? at(*r.source, r.source_first + byte - r.first)
                              : r.base + byte - r.first;
      EXPECT_EQ(hex(at(*r.table, byte)), hex(expected))
          << r.name << " byte " << hex(byte);
    }
  }
}

TEST(CodeTablesTest, CodingsWithoutYoOrHardSign) {
  struct Missing {
    const CodeTable* table;
    const char* name;
    std::int32_t code_point;
  };
  const Missing missing[] = {
      {&bulgarian_table, "bulgarian", 0x0401},
      {&bulgarian_table, "bulgarian", 0x0451},
      {&koi8_table, "koi8", 0x0401},
      {&koi8_table, "koi8", 0x0451},
      {&koi8_table, "koi8", 0x042A},
  };
  for (const Missing& m : missing) {
    // Absence can't be shown by one entry, so the whole upper half is searched.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      EXPECT_NE(at(*m.table, byte), m.code_point)
          << m.name << " byte " << hex(byte) << " gives " << hex(m.code_point);
    }
  }
}

// The five standard code pages against glibc iconv, byte by byte.

struct IconvCase {
  // GoogleTest allows only letters, digits and underscores in a test's name, so "KOI8-R" itself
  // would not do.
  const char* label;  // also the test's name
  const char* iconv_name;
  const CodeTable* table;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// IconvCase. Without it the parameter would be shown as raw bytes.
void PrintTo(const IconvCase& c, std::ostream* os) {
  *os << c.iconv_name;
}

// What iconv makes of a byte it rejects.
constexpr std::int32_t rejected = -1;

// Bytes where our table is meant to differ from what glibc gives.
struct KnownDifference {
  // Table and byte together are the key by which AllHighBytesMatch finds an entry.
  const CodeTable* table;
  int byte;
  std::int32_t ours;    // 0: the byte stands for no character
  std::int32_t theirs;  // or rejected
  const char* why;
};

const KnownDifference known_differences[] = {
    {&cp1251_table, 0x98, 0, rejected,
     "undefined in code page 1251: iconv rejects it, we decode it as a "
     "missing byte"},
    {&mac_cyrillic_table, 0xFF, 0x20AC, 0x00A4,
     "Apple's later mapping has the euro sign here; glibc keeps the currency "
     "sign of the earlier one"},
};

// The code point iconv gives for one byte, or rejected.
std::int32_t iconv_byte(iconv_t cd, int byte) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  char in[1] = {static_cast<char>(byte)};
  // Room for two UTF-32 units, so that a byte giving more than one character shows up as a length
  // other than 4.
  unsigned char out[8] = {};
  char* in_ptr = in;
  char* out_ptr = reinterpret_cast<char*>(out);
  std::size_t in_left = sizeof in;
  std::size_t out_left = sizeof out;
  // A call can succeed and still not write exactly one character; that counts as rejected too.
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) ==
          static_cast<std::size_t>(-1) ||
      sizeof out - out_left != 4) {
    return rejected;
  }
  // Puts the little-endian bytes together whatever the host's byte order: AC 20 00 00 gives
  // 0x20AC. The buffer is unsigned so that bytes from 0x80 up are not sign-extended.
  return static_cast<std::int32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                                   out[3] << 24);
}

class IconvOracleTest : public testing::TestWithParam<IconvCase> {};

TEST_P(IconvOracleTest, AllHighBytesMatch) {
  const IconvCase& c = GetParam();
  // The target coding comes first, the source second. Naming the byte order keeps iconv from
  // writing a byte-order mark, which would upset the count of 4 in iconv_byte.
  iconv_t cd = iconv_open("UTF-32LE", c.iconv_name);
  // Failure is -1, not null. Nothing was opened, so leaving here without iconv_close leaks
  // nothing.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    GTEST_SKIP() << "this iconv has no coding " << c.iconv_name
                 << "; the table is not compared with it";
  }
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::int32_t ours = at(*c.table, byte);
    const std::int32_t theirs = iconv_byte(cd, byte);
    const KnownDifference* known = nullptr;
    for (const KnownDifference& d : known_differences) {
      if (d.table == c.table && d.byte == byte) {
        known = &d;
      }
    }
    // A listed byte is not exempt: both sides must still be what the list says. For CP1251 0x98
    // that is "0x0000" for ours and "0xFFFFFFFF" for the rejection.
    if (known != nullptr) {
      SCOPED_TRACE(known->why);
      EXPECT_EQ(hex(ours), hex(known->ours)) << "byte " << hex(byte);
      EXPECT_EQ(hex(theirs), hex(known->theirs))
          << "byte " << hex(byte) << ": iconv changed its mind";
    } else {
      EXPECT_EQ(hex(ours), hex(theirs)) << "byte " << hex(byte);
    }
  }
  // Always reached once the converter is open, because the checks in the loop are EXPECT and do
  // not return.
  iconv_close(cd);
}

INSTANTIATE_TEST_SUITE_P(
    StandardCodePages, IconvOracleTest,
    testing::Values(IconvCase{"Koi8r", "KOI8-R", &koi8r_table},
                    IconvCase{"Cp866", "CP866", &cp866_table},
                    IconvCase{"Iso8859_5", "ISO-8859-5", &iso8859_5_table},
                    IconvCase{"Cp1251", "CP1251", &cp1251_table},
                    IconvCase{"MacCyrillic", "MAC-CYRILLIC",
                              &mac_cyrillic_table}),
    [](const testing::TestParamInfo<IconvCase>& row) {
      return std::string(row.param.label);
    });

}  // namespace
}  // namespace qirva
