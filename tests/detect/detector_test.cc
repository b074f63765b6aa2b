#include "detect/detector.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "detect/transcode.h"
#include "detect/tuning.h"
#include "registry/registry.h"
#include "tests/support/coding_harness.h"

namespace qirva::detect {
namespace {

TEST(DecisionRuleTest, SevenBitText) {
  struct Case {
    std::string window;
    bool seven_bit;
    const char* why;
  };
  const Case cases[] = {
      {"plain text\n", true, "printable ASCII"},
      {"tab\tform feed\f\r\n", true, "the white space of text"},
      {"\x1b[0mINFO starting the service\n", true,
       "an escape sequence in a log line"},
      {std::string("1234567\0", 8), true, "one control byte in eight"},
      {std::string("123456\0", 7), false, "one in seven: too many"},
      {"123456\x7f", false, "DEL is a control byte too"},
      {std::string("h\0i\0!\0", 6), false, "UCS-2 of ASCII text"},
      {"\x2F\x04\x31\x04\x3B\x04", false, "UCS-2 of Cyrillic letters"},
      {"\x04\x2F\x04\x31", false, "UTF-16BE of Cyrillic letters"},
      {"text \xC0", false, "a byte from 0x80 on"},
      {std::string(1000, '\0'), false, "zeros"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reads_as_seven_bit_text(c.window), c.seven_bit) << c.why;
}

TEST(DecisionRuleTest, SevenBitMarginShrinksWithTheLetters) {
  struct Case {
    int letters;
    double required;
    const char* why;
  };
  const double never = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0, never, "no letter"},
      {2, never, "below the minimum of letters"},
      {3, 31, "the minimum: a short word must gain much"},
      {10, 10, "a few words"},
      {16, -8, "a line: as much as a long text"},
      {1000, -8, "a long text may cost a little more than as Latin text"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(seven_bit_required_bits(c.letters), c.required) << c.why;
  for (int n = 3; n < 40; ++n)
    EXPECT_LE(seven_bit_required_bits(n + 1), seven_bit_required_bits(n)) << n;
  Reading r;
  r.score.bits = 50;
  r.score.russian = 10;
  EXPECT_EQ(seven_bit_gain(70, r), 10) << "70 - 50 - the 10 required";
}

// A reading with the given coding, text and cost.
Reading reading(int coding, const Text& text, double bits) {
  Reading r;
  r.coding = coding;
  r.text = text;
  r.score.bits = bits;
  return r;
}

TEST(DecisionRuleTest, DoubtOnCloseReadingsOfOtherTexts) {
  struct Case {
    std::vector<Reading> readings;  // the first is chosen
    std::vector<int> same;          // the verdict's "reads the same as"
    bool latin;                     // weigh a Latin reading at 105 bits
    std::vector<int> unclear;
    double margin;
    const char* why;
  };
  using coding::cp1251;
  using coding::mac_cyrillic;
  const Case cases[] = {
      {{reading(cp1251, u"a", 100), reading(mac_cyrillic, u"b", 160)},
       {},
       false,
       {},
       60,
       "far apart"},
      {{reading(cp1251, u"a", 100), reading(mac_cyrillic, u"b", 103),
        reading(coding::koi8r, u"c", 107),
        reading(coding::iso8859_5, u"d", 150)},
       {},
       false,
       {mac_cyrillic, coding::koi8r},
       3,
       "two readings too close to call"},
      {{reading(cp1251, u"a", 100), reading(mac_cyrillic, u"a", 100),
        reading(coding::koi8r, u"c", 170)},
       {mac_cyrillic},
       false,
       {},
       70,
       "a coding that reads the same text is no doubt"},
      {{reading(cp1251, u"a", 100), reading(mac_cyrillic, u"b", 100)},
       {},
       false,
       {mac_cyrillic},
       0,
       "another text at the same cost"},
      {{reading(coding::koi7, u"a", 100),
        reading(coding::translit_koi7, u"b", 150)},
       {},
       true,
       {coding::utf8},
       5,
       "seven-bit bytes that read nearly as well as Latin text"},
      {{reading(cp1251, u"a", 100), reading(mac_cyrillic, u"ab", 104)},
       {},
       false,
       {mac_cyrillic},
       4,
       "a close reading of another length"},
      {{reading(cp1251, u"a \u2192", 100),
        reading(mac_cyrillic, u"a \u00F7", 104)},
       {},
       false,
       {},
       4,
       "a close reading that differs only in a sign"},
      {{reading(cp1251, u"a", 100)}, {}, false, {}, 0, "no other reading"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Evaluation e;
    e.readings = c.readings;
    Verdict v;
    v.same = c.same;
    const Ranked latin{coding::utf8, 105, 0};
    weigh_doubt(e, e.readings[0], c.latin ? &latin : nullptr, &v);
    EXPECT_EQ(v.unclear, c.unclear);
    EXPECT_EQ(v.margin, c.margin);
  }
}

class DetectTest : public harness::CodingTest {
 protected:
  // The verdict on a file of these bytes.
  Verdict place(const std::string& bytes, bool whole_file = false) {
    const int fd = open_file(bytes);
    Verdict v;
    EXPECT_EQ(detect(transcoder, fd, &v, whole_file), 0);
    close(fd);
    return v;
  }
  // text in coding n.
  std::string in(int n, const Text& text) {
    std::string bytes;
    bool lossless = false;
    EXPECT_EQ(transcoder.encode(n, text, &bytes, &lossless), 0);
    EXPECT_TRUE(lossless);
    return bytes;
  }

  Transcoder transcoder;
};

// Russian prose without yo, which some codings lack.
const char16_t russian[] =
    u"Когда файл пришел с другой машины, первым делом нужно понять, в какой "
    u"кодировке он записан. Программа читает начало файла и сравнивает "
    u"прочтения.\n";

// An English preface of several KiB.
std::string english(std::size_t size) {
  std::string out;
  while (out.size() < size)
    out += "This file was taken from a collection of letters and notes.\n";
  return out;
}

TEST_F(DetectTest, ShortAndStructuredText) {
  struct Case {
    std::string bytes;
    Verdict::Kind kind;
    int coding;
    const char* why;
  };
  const Case cases[] = {
      {in(coding::utf8, u"Яблоко\n"), Verdict::placed, coding::utf8,
       "one word in UTF-8: placed by its structure"},
      {in(coding::utf8, u"Цирк"), Verdict::placed, coding::utf8, "no line end"},
      {in(coding::ucs2le, u"Щука и ёж\n"), Verdict::placed, coding::ucs2le,
       "UCS-2"},
      {in(coding::utf16be, u"Съезд\n"), Verdict::placed, coding::utf16be,
       "UTF-16BE"},
      {"\xEF\xBB\xBF" + in(coding::utf8, u"Привет, мир!\n"), Verdict::placed,
       coding::utf8, "a byte-order mark and a short line"},
      {"\xFF\xFE" + in(coding::ucs2le, u"Да"), Verdict::placed, coding::ucs2le,
       "the mark of UCS-2"},
      {"\xFE\xFF" + in(coding::utf16be, u"Да"), Verdict::placed,
       coding::utf16be, "the mark of UTF-16BE"},
      {"\xEF\xBB\xBFOK\n", Verdict::placed, coding::utf8,
       "a mark is evidence of its form without a Russian letter"},
      {in(coding::utf8, u"\u05e9\u05dc\u05d5\u05dd\n"), Verdict::placed,
       coding::utf8, "well-formed UTF-8 of another script"},
      {in(coding::ucs2le, u"Hello, world\n"), Verdict::placed, coding::ucs2le,
       "UCS-2 of English: all seven-bit bytes, not ASCII"},
      {"OK\n", Verdict::ascii, coding::utf8, "an English word"},
      {"a", Verdict::ascii, coding::utf8, "one letter"},
      {"README\n", Verdict::ascii, coding::utf8,
       "a word that KOI-7 reads as Russian letters"},
      {"test\n", Verdict::ascii, coding::utf8,
       "a word that transliterates to a Russian one"},
      {"\x1b[0m" + english(6000), Verdict::ascii, coding::utf8,
       "an escape sequence at the start of a log"},
      {english(3000) + "\a\f\x1b[1m\n", Verdict::ascii, coding::utf8,
       "BEL, form feed and escape at its end"},
      {in(coding::koi7, u"привет, как дела\n"), Verdict::placed, coding::koi7,
       "a short line of Russian in KOI-7"},
      {std::string(1000, '\0'), Verdict::unknown, 0, "zeros are no text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Verdict v = place(c.bytes);
    EXPECT_EQ(v.kind, c.kind);
    if (c.kind != Verdict::unknown) {
      EXPECT_EQ(v.coding, c.coding);
    }
    EXPECT_EQ(v.repair.steps, 0);
  }
}

// Seven-bit text that a seven-bit coding reads as Russian nearly as well as
// the rule asks, or that the Latin reading comes close to, is a close call:
// the runner-up of another text is unclear.
TEST_F(DetectTest, CloseCallsOnSevenBitText) {
  struct Case {
    std::string bytes;
    Verdict::Kind kind;
    int coding;
    std::vector<int> unclear;
    const char* why;
  };
  const Case cases[] = {
      {"OK\n", Verdict::ascii, coding::utf8, {}, "too few letters for Russian"},
      {"privet\n",
       Verdict::ascii,
       coding::utf8,
       {},
       "a Russian word, short of placed by more than unclear_bits"},
      {"kniga\n",
       Verdict::ascii,
       coding::utf8,
       {coding::translit_koi7},
       "a Russian word, short by less: the first coding that reads it so"},
      {"moloko\n",
       Verdict::placed,
       coding::translit_koi7,
       {coding::koi7, coding::utf8},
       "placed, with KOI-7 and the Latin reading close behind"},
      {"privet, kak dela\n",
       Verdict::placed,
       coding::translit_gost,
       {coding::translit_koi7},
       "placed, the other transliteration close behind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Verdict v = place(c.bytes);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.coding, c.coding);
    EXPECT_EQ(v.unclear, c.unclear);
  }
}

// A claim of garbling needs garbled letters: a few signs among English
// words are none, however cheaply a chain turns them into letters.
TEST_F(DetectTest, SignsAmongEnglishWordsAreNoGarbling) {
  const Text lines[] = {
      u"Copyright \u24b8 1997, 1998, 1999 joost witteveen\n"
      u"Copyright \u24b8 2002, 2003, 2004, 2005 Clint Adams\n",
      u"in order to reduce number of objects\u3000sent\n",
      u"Fix typos (Jan Pokorn\u00fd), and a dash \u2014 here\n",
  };
  for (const Text& text : lines) {
    const Verdict v =
        place(english(200) + in(coding::utf8, text) + english(200));
    EXPECT_EQ(v.kind, Verdict::placed);
    EXPECT_EQ(v.coding, coding::utf8);
    EXPECT_EQ(v.repair.steps, 0);
  }
  // Garbled Russian is all such letters, and still repaired.
  Text garbled;
  DecodeFaults faults;
  ASSERT_EQ(
      transcoder.decode(coding::cp1251, in(coding::utf8, u"Привет, мир\n"),
                        &garbled, &faults),
      0);
  const Verdict v = place(in(coding::utf8, garbled));
  EXPECT_EQ(v.coding, coding::utf8);
  EXPECT_EQ(v.repair.steps, 1);
}

// Garbled Russian has hardly any letters but those garbled: a garbled word
// among English words is a claim of garbling while they hold at most seven
// letters for each of its characters from U+0080 on, twelve here.
TEST_F(DetectTest, AGarbledWordAmongEnglishWords) {
  Text garbled;
  DecodeFaults faults;
  ASSERT_EQ(transcoder.decode(coding::cp1251, in(coding::utf8, u"Привет"),
                              &garbled, &faults),
            0);
  ASSERT_EQ(garbled.size(), 12u);
  struct Case {
    const char* english;
    int steps;
    const char* why;
  };
  const Case cases[] = {
      {" is the first word of the letters that came to us from the old "
       "machines in the archive of the town library\n",
       1, "84 letters: seven for each"},
      {" is the first word of the letters that came to us from the old "
       "machines in the archives of the town library\n",
       0, "85 letters: too many"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Verdict v = place(in(coding::utf8, garbled) + c.english);
    EXPECT_EQ(v.kind, Verdict::placed);
    EXPECT_EQ(v.coding, coding::utf8);
    EXPECT_EQ(v.repair.steps, c.steps);
  }
}

// An ASCII start, then Russian: the verdict rests on the Russian text, and
// what reads the same holds for all of it.
TEST_F(DetectTest, AnAsciiStartThenRussian) {
  struct Case {
    std::size_t preface;
    int coding;
    std::vector<int> same;
    const char* why;
  };
  const Case cases[] = {
      {3000, coding::cp1251, {}, "past the first prefix scored"},
      {3000, coding::koi8r, {coding::koi8}, "KOI8-R reads as Koi-8"},
      {3000,
       coding::cp866,
       {coding::alternative, coding::modified_alternative},
       "and CP866 as the Alternatives"},
      {100000, coding::cp1251, {}, "past the start read first"},
      {9 << 20, coding::cp1251, {}, "past the part read in full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string text = in(c.coding, russian);
    const Verdict v = place(english(c.preface) + text + text);
    EXPECT_EQ(v.kind, Verdict::placed);
    EXPECT_EQ(v.coding, c.coding);
    std::vector<int> same = v.same;
    std::vector<int> want = c.same;
    std::sort(same.begin(), same.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(same, want);
    EXPECT_TRUE(v.unclear.empty());
    EXPECT_GE(v.margin, 40);
  }
}

// One sign in the start says too little: the Russian text further on
// decides. So does one word that leans to a coding by less than clear_bits,
// and the verdict is then clear.
TEST_F(DetectTest, AFewSignsInTheStartAndRussianFurtherOn) {
  for (int n : {coding::koi8r, coding::cp1251, coding::cp866}) {
    SCOPED_TRACE(coding_letter(n));
    const std::string start = english(1000) + "No \xB9 5\n" + english(99000);
    const Verdict v = place(start + in(n, russian));
    EXPECT_EQ(v.kind, Verdict::placed);
    EXPECT_EQ(v.coding, n);
    const std::string word = english(1000) + in(n, u"дом\n");
    const Verdict alone = place(word + english(3000));
    ASSERT_EQ(alone.coding, n);
    ASSERT_LT(alone.margin, clear_bits);
    const Verdict w = place(word + english(99000) + in(n, russian));
    EXPECT_EQ(w.kind, Verdict::placed);
    EXPECT_EQ(w.coding, n);
    EXPECT_GT(w.margin, alone.margin);
    EXPECT_GE(w.margin, clear_bits);
  }
}

// A clear verdict rests on what gave it: the first prefix of the digest
// scored, 2 KiB, or the start of the file, and not on what follows them,
// here another coding.
TEST_F(DetectTest, AClearVerdictRestsOnWhatGaveIt) {
  const std::string cp1251 = in(coding::cp1251, russian);
  std::string prefix;
  while (prefix.size() < 2048)
    prefix += cp1251;
  const std::string koi8r = in(coding::koi8r, russian);
  std::string more;
  for (int i = 0; i < 30; ++i)
    more += koi8r;
  // CP866 and the Alternatives read the prefix alike, and the small letters
  // of KOI8-R too.
  std::string cp866;
  while (cp866.size() < 2048)
    cp866 += in(coding::cp866, russian);
  const std::string small_koi8r = in(coding::koi8r,
                                     u"когда файл пришел с "
                                     u"другой машины, его читают снова.\n");
  std::string more_small;
  for (int i = 0; i < 60; ++i)
    more_small += small_koi8r;
  // A word that leads by clear_bits exactly, among English lines.
  const std::string word = in(coding::koi8r, u"ПРОСЬБА\n");
  ASSERT_EQ(place(english(1000) + word + english(3000)).margin, clear_bits);
  struct Case {
    std::string bytes;
    int coding;
    const char* why;
  };
  const Case cases[] = {
      {prefix + more, coding::cp1251, "the first prefix"},
      {cp866 + more_small, coding::cp866,
       "the first prefix, where the codings that read it the same read the "
       "rest alike"},
      {english(1000) + cp1251 + english(70000) + koi8r + koi8r + koi8r,
       coding::cp1251, "the start read first"},
      {english(1000) + word + english(99000) + cp1251, coding::koi8r,
       "a start that leans to KOI8-R by clear_bits exactly"},
  };
  // The files mix codings: their verdicts as one text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Verdict v = place(c.bytes, true);
    EXPECT_EQ(v.kind, Verdict::placed);
    EXPECT_EQ(v.coding, c.coding);
    EXPECT_EQ(v.repair.steps, 0);
    EXPECT_TRUE(v.unclear.empty());
  }
}

// A form cut by the end of the file is a fault of the UTF-8 reading
// wherever the verdict reads to the end: in a digest as long as the first
// prefix too, and not in a longer one that the first prefix decides.
TEST_F(DetectTest, AFormCutByTheEndOfTheFile) {
  struct Case {
    std::size_t size;
    bool fault;
    const char* why;
  };
  const Case cases[] = {
      {100, true, "a short file"},
      {2048, true, "as long as the first prefix"},
      {5000, false, "longer: the first prefix decides"},
  };
  const std::string text = in(coding::utf8, russian);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // size - 1 bytes of whole characters (a two-byte form cut there turns
    // into a space), then a lead byte alone.
    std::string whole;
    while (whole.size() < c.size)
      whole += text;
    whole.resize(c.size - 1);
    if ((static_cast<unsigned char>(whole.back()) & 0b11000000) == 0b11000000)
      whole.back() = ' ';
    const Verdict clean = place(whole);
    const Verdict cut = place(whole + "\xD0");
    ASSERT_EQ(clean.coding, coding::utf8);
    ASSERT_EQ(cut.coding, coding::utf8);
    EXPECT_EQ(cut.chosen.bits - clean.chosen.bits >= fault_bits, c.fault);
  }
}

// "Reads the same" holds over all of the part read: CP866 text that only
// far on holds a byte the Alternatives read otherwise.
TEST_F(DetectTest, ReadsTheSameOverAllOfThePartRead) {
  const CodeTable& cp866 = *codings[coding::cp866].table;
  const CodeTable& alternative = *codings[coding::alternative].table;
  std::size_t differs = 0;
  while (differs < 128 && (cp866[differs] == alternative[differs] ||
                           cp866[differs] == 0 || alternative[differs] == 0))
    ++differs;
  ASSERT_LT(differs, 128u);
  std::string text;
  while (text.size() < 30000)
    text += in(coding::cp866, russian);
  text += static_cast<char>(0x80 + differs);
  text += in(coding::cp866, russian);
  const Verdict v = place(text);
  ASSERT_EQ(v.kind, Verdict::placed);
  ASSERT_EQ(codings[v.coding].family, Family::single_byte);
  const CodeTable& chosen = *codings[v.coding].table;
  for (int n : v.same) {
    SCOPED_TRACE(coding_letter(n));
    ASSERT_EQ(codings[n].family, Family::single_byte);
    for (char c : text) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0x80) {
        EXPECT_EQ((*codings[n].table)[b - 0x80], chosen[b - 0x80]) << int{b};
      }
    }
  }
  EXPECT_LT(v.same.size(), 2u) << "CP866 and the Alternatives differ there";
}

// The verdict on a close call says so: CP1251 and Macintosh Cyrillic share
// the small letters but ya, and one word does not tell them apart.
TEST_F(DetectTest, ACloseCallIsUnclear) {
  const Verdict v = place(in(coding::cp1251, u"Яблоко\n"));
  ASSERT_EQ(v.kind, Verdict::placed);
  const int other =
      v.coding == coding::cp1251 ? coding::mac_cyrillic : coding::cp1251;
  EXPECT_EQ(std::count(v.unclear.begin(), v.unclear.end(), other), 1);
  EXPECT_LT(v.margin, 8);
  // More text makes it clear.
  const Verdict clear = place(in(coding::cp1251, russian));
  EXPECT_EQ(clear.coding, coding::cp1251);
  EXPECT_TRUE(clear.unclear.empty());
  EXPECT_GE(clear.margin, 8);
}

}  // namespace
}  // namespace qirva::detect
