/*
 * Holds the console's JSON text helpers to exact output on fixed inputs. A table drives
 * json_string through escapes, plain text and malformed UTF-8, checking both the quoted result and
 * the flag reported through its second argument. A string of every byte value then shows that no
 * control survives in the output. Numbers and hex digits are compared with literal results.
 */
#include "console/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "console/output.h"

namespace qirva {
namespace {

TEST(JsonStringTest, EscapesAndReplacesAsTheTableSays) {
  struct Case {
    std::string input;
    std::string expected;  // without the quotes
    bool valid;
    const char* why;
  };
  // Malformed input turns into EF BF BD, the UTF-8 form of U+FFFD. A form that begins well and is
  // cut short gives one for the whole part, as E2 82 does, while bytes that can't belong together
  // give one each, so E0 80 80 gives three.
  const Case cases[] = {
      {"", "", true, "empty"},
      {"plain name.txt", "plain name.txt", true, "printable ASCII as it is"},
      {"a\"b\\c/d", "a\\\"b\\\\c/d", true, "the quote and the backslash"},
      {"\n\t\r", "\\n\\t\\r", true, "the short escapes"},
      {std::string("\0\x01\x1B\x1F", 4), "\\u0000\\u0001\\u001b\\u001f", true,
       "other C0 controls, NUL included"},
      {"\x7F", "\\u007f", true, "DEL, which a terminal may act on"},
      {"\xC2\x80\xC2\x9B\xC2\x9F", "\\u0080\\u009b\\u009f", true,
       "the C1 controls: U+009B starts a terminal's control sequence"},
      {"\xC2\xA0\xD0\x96\xE2\x84\x96\xF0\x9F\x98\x80",
       "\xC2\xA0\xD0\x96\xE2\x84\x96\xF0\x9F\x98\x80", true,
       "other characters as they are, up to four bytes"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", true, "U+10FFFF, the last"},
      {"caf\xE9", "caf\xEF\xBF\xBD", false, "a Latin-1 byte"},
      {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD", false, "two bytes of no form"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false,
       "an overlong form: each byte on its own"},
      {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false,
       "an overlong three-byte form"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false,
       "a surrogate"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       false, "past U+10FFFF"},
      {"a\xE2\x82", "a\xEF\xBF\xBD", false,
       "a form cut by the end: one replacement for the part"},
      {"\xE2\x82z", "\xEF\xBF\xBDz", false,
       "a form cut by ASCII, which is kept"},
      {"\xF0\x9F\x98\xD0\x96", "\xEF\xBF\xBD\xD0\x96", false,
       "a form cut by the start of another"},
      {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD", false, "lone continuations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Starting from the opposite of the expected value makes a call that leaves the flag alone
    // fail.
    bool valid = !c.valid;
    EXPECT_EQ(json_string(c.input, &valid), "\"" + c.expected + "\"");
    EXPECT_EQ(valid, c.valid);
  }
}

TEST(JsonStringTest, NoByteOfTheResultIsAControl) {
  // Whatever the name, the string stays on one line and holds no byte a
  // terminal acts on.
  std::string every_byte;
  for (int b = 0; b < 256; ++b)
    every_byte += static_cast<char>(b);
  // In the rising run C2 is followed by C3, which forms no character, so the C1 control U+0085 is
  // added as a well-formed pair.
  const std::string out = json_string(every_byte + "\xC2\x85");
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "byte " << int{b} << " at " << i;
    // C2 80 to C2 9F are the C1 controls in UTF-8, and neither byte of such a pair fails the test
    // above.
    if (b == 0xC2 && i + 1 < out.size()) {
      EXPECT_GE(static_cast<unsigned char>(out[i + 1]), 0xA0) << "at " << i;
    }
  }
}

TEST(JsonNumberTest, FixedDigitsAndNullForWhatJsonLacks) {
  EXPECT_EQ(json_number(12.34, 1), "12.3");
  // The double nearest to 2.005 lies just below it, so two digits give 2.00 and not 2.01.
  EXPECT_EQ(json_number(2.005, 2), "2.00");
  EXPECT_EQ(json_number(0, 1), "0.0");
  EXPECT_EQ(json_number(1e20, 1), "100000000000000000000.0");
  EXPECT_EQ(json_number(HUGE_VAL, 1), "null");
  EXPECT_EQ(json_number(std::nan(""), 1), "null");
  EXPECT_EQ(fixed_point(HUGE_VAL, 1), "inf");
}

TEST(HexDigitsTest, TwoLowercaseDigitsAByte) {
  EXPECT_EQ(hex_digits(""), "");
  // The length of 4 keeps the leading NUL, at which the string would otherwise end: the bytes are
  // 00 61 FF 0A.
  EXPECT_EQ(hex_digits(std::string("\0a\xFF\x0A", 4)), "0061ff0a");
}

}  // namespace
}  // namespace qirva
