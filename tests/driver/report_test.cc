/*
 * Checks the exact text that write_report sends to standard error after a conversion. Each case
 * describes what a run left behind: skips, unmapped bytes, unconverted characters and the bytes
 * they came from. The test prepares the global state, copies the case into it, and compares the
 * whole captured output with the expected string. The report is written to descriptor 2, so the
 * capture redirects that descriptor for the length of one call.
 */
#include "driver/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "registry/registry.h"
#include "state/state.h"

namespace qirva {
namespace {

// Runs write_report with descriptor 2 sent to a temporary file, and returns
// what it wrote there.
std::string captured_report(int source) {
  // The file has no name to clean up and is removed when it is closed.
  std::FILE* sink = std::tmpfile();
  if (sink == nullptr) {
    // The empty string returned here would equal the expected text of a case with nothing to
    // report, so the failure is recorded separately.
    ADD_FAILURE() << "no temporary file";
    return {};
  }
  // Text already waiting in the stderr buffer must leave before the switch, or it would land in
  // the sink as part of the report.
  std::fflush(stderr);
  // Keeps the real standard error open under another number, since dup2 closes what descriptor 2
  // referred to.
  int saved = dup(STDERR_FILENO);
  dup2(fileno(sink), STDERR_FILENO);
  write_report(source);
  // This flush must come before descriptor 2 is put back, or buffered report text would go to the
  // real standard error and be missing from the result.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);

  std::string out;
  // Descriptor 2 was a duplicate of the sink's and shared its file offset, which the report left
  // at the end. Without the rewind the loop would read nothing.
  std::rewind(sink);
  char piece[4096];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, sink)) > 0)
    out.append(piece, n);
  std::fclose(sink);
  return out;
}

// The state a run leaves for the report, with char_names filled as in every
// run.
struct Recorded {
  // Decides how an unconverted character is shown: by code point for a Unicode coding, by source
  // byte for a byte coding if one is recorded.
  int source;
  // 64 bits wide because one case uses 3000000000, above the signed 32-bit limit of 2147483647.
  std::int64_t skips;
  // Byte values that become indexes into a table of flags, so their order here does not matter:
  // 0xFF before 0x81 is still reported as 129 255.
  std::vector<int> unmapped;
  std::vector<int> unconverted;
  // The code point comes first, then the byte it was read from.
  std::vector<std::pair<int, int>> bytes;  // byte_of_char entries
  const char* expected;
  const char* why;
};

// The bytes are given in hexadecimal and reported in decimal: a euro sign from CP1251 byte 0x88 is
// shown as (136), but from UTF-8 as (U+20AC). Unmapped bytes are padded to four columns, so 7
// takes three spaces and 100 takes one.
const Recorded cases[] = {
    {coding::utf8, 0, {}, {}, {}, "", "nothing to report writes nothing"},
    {coding::koi8r,
     0,
     {},
     {},
     {{0x0416, 0xF6}},
     "",
     "bytes recorded for characters that went through are not reported"},

    // UTF-8 skips.
    {coding::utf8, 3, {}, {}, {}, "3 UTF-8 skips produced\n", "skips alone"},
    {coding::utf8,
     1,
     {},
     {},
     {},
     "1 UTF-8 skips produced\n",
     "one skip, same wording"},
    // A count past 32 bits, which a source of some gigabytes can reach,
    // neither wraps to a negative number nor overflows a signed int.
    {coding::utf8,
     3000000000,
     {},
     {},
     {},
     "3000000000 UTF-8 skips produced\n",
     "a count past 32 bits"},

    // Unmapped bytes: "%4d" each, ascending.
    {coding::cp1251,
     0,
     {0xFF, 0x81},
     {},
     {},
     "Not mapped to Unicode: 129 255\n",
     "at least one space before each value, whatever the order recorded"},
    {coding::cp866,
     0,
     {0, 7, 99, 100},
     {},
     {},
     "Not mapped to Unicode:   0   7  99 100\n",
     "one-, two- and three-digit values right-aligned"},
    {coding::cp866,
     0,
     {0},
     {},
     {},
     "Not mapped to Unicode:   0\n",
     "byte 0 alone is reported too"},
    {coding::cp866,
     0,
     {255},
     {},
     {},
     "Not mapped to Unicode: 255\n",
     "so is byte 255 alone"},

    // Unconverted characters from the Unicode codings: the code point.
    {coding::utf8,
     0,
     {},
     {0x20AC},
     {},
     "Not converted: EURO SIGN (U+20AC)\n",
     "UTF-8"},
    {coding::ucs2le,
     0,
     {},
     {0x20AC},
     {},
     "Not converted: EURO SIGN (U+20AC)\n",
     "UCS-2"},
    {coding::utf16be,
     0,
     {},
     {0x20AC},
     {},
     "Not converted: EURO SIGN (U+20AC)\n",
     "UTF-16BE"},
    {coding::utf8,
     0,
     {},
     {0x0007},
     {},
     "Not converted: BELL (U+0007)\n",
     "at least four hexadecimal digits"},
    {coding::ucs2le,
     0,
     {},
     {0xFFFF, 0x00E9},
     {},
     "Not converted: (U+00E9) (U+FFFF)\n",
     "no name: the parenthesis only; ascending, uppercase hex"},
    {coding::utf8,
     0,
     {},
     {0x2116},
     {{0x2116, 0xB9}},
     "Not converted: NUMERO SIGN (U+2116)\n",
     "a Unicode source shows the code point even with a byte recorded"},
    {coding::ucs2le,
     0,
     {},
     {0x2116},
     {{0x2116, 0xB9}},
     "Not converted: NUMERO SIGN (U+2116)\n",
     "likewise from UCS-2LE"},
    {coding::utf16be,
     0,
     {},
     {0x2116},
     {{0x2116, 0xB9}},
     "Not converted: NUMERO SIGN (U+2116)\n",
     "likewise from UTF-16BE"},

    // Unconverted characters from the byte codings: the source byte.
    {coding::cp1251,
     0,
     {},
     {0x20AC},
     {{0x20AC, 0x88}},
     "Not converted: EURO SIGN (136)\n",
     "CP1251 euro sign to KOI8-R"},
    {coding::iso8859_5,
     0,
     {},
     {0x0080},
     {{0x0080, 0x80}},
     "Not converted: (128)\n",
     "U+0080 has no name"},
    {coding::cp1251,
     0,
     {},
     {0x2116, 0x0401, 0x00A0},
     {{0x00A0, 0xA0}, {0x0401, 0xA8}, {0x2116, 0xB9}},
     "Not converted: NO-BREAK SPACE (160) CYRILLIC CAPITAL LETTER IO (168)"
     " NUMERO SIGN (185)\n",
     "ascending by code point, not by byte"},
    {coding::translit_gost,
     0,
     {},
     {0x2116},
     {},
     "Not converted: NUMERO SIGN (U+2116)\n",
     "no byte behind the character (seven-bit source): the code point"},
    {coding::cp1251,
     0,
     {},
     {0x20AC, 0x4E00},
     {{0x20AC, 0x88}},
     "Not converted: EURO SIGN (136) (U+4E00)\n",
     "a character from an escape next to one from a byte"},

    // All three parts, in their order.
    {coding::utf8,
     2,
     {0x98},
     {0x4E00},
     {},
     "2 UTF-8 skips produced\n"
     "Not mapped to Unicode: 152\n"
     "Not converted: (U+4E00)\n",
     "skips, then unmapped bytes, then unconverted characters"},
    {coding::cp1251,
     0,
     {0x98},
     {0x20AC},
     {{0x20AC, 0x88}},
     "Not mapped to Unicode: 152\n"
     "Not converted: EURO SIGN (136)\n",
     "a part with nothing to say is left out"},
};

// The recorded state is global, so it is reset on both sides of the test to keep other tests in
// the same process from seeing it.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_conversion_state(); }
  void TearDown() override { reset_conversion_state(); }
};

TEST_F(ReportTest, Cases) {
  for (const Recorded& c : cases) {
    SCOPED_TRACE(c.why);
    // Must come before the case is copied in. The loop has no other reset, and the copying below
    // only sets entries, so the flags of the previous case have to be gone by then.
    prepare_state(mode_none);
    utf8_skips = c.skips;
    for (int b : c.unmapped)
      unmapped_bytes[b] = 1;
    for (int cp : c.unconverted)
      unconverted_chars[cp] = 1;
    // Entries are filled even for characters that are not flagged as unconverted, which lets a
    // case show that a recorded byte alone reports nothing.
    for (const auto& [cp, b] : c.bytes)
      byte_of_char[cp] = b;
    // The whole output is compared, so a stray space, a missing newline or an extra part fails the
    // case.
    EXPECT_EQ(captured_report(c.source), c.expected);
  }
}

}  // namespace
}  // namespace qirva
