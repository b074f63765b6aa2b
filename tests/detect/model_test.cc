#include "detect/model.h"

#include <gtest/gtest.h>

#include "detect/detect_stats.h"

namespace qirva::detect {
namespace {

TEST(ModelTest, ClassesOfCodePoints) {
  struct Case {
    char16_t c;
    int expected;
    const char* why;
  };
  const Case cases[] = {
      {0x0430, 0, "a, the first Russian letter"},
      {0x0410, 0 | detect_capital, "capital A"},
      {0x044F, 31, "ya, the last of the alphabet's run"},
      {0x0451, 32, "yo, outside the run"},
      {0x0401, 32 | detect_capital, "capital yo"},
      {u' ', detect_space, "space"},
      {0x00A0, detect_space, "no-break space"},
      {u'\n', detect_space, "line feed"},
      {u'.', detect_punctuation, "full stop"},
      {u'7', detect_punctuation, "digit"},
      {0x2116, detect_punctuation, "numero sign"},
      {0x00AB, detect_punctuation, "left guillemet"},
      {u'q', detect_latin, "Latin small letter"},
      {0x00C3, detect_latin | detect_capital, "Latin A with tilde"},
      {0x0457, detect_other_cyrillic, "Ukrainian yi"},
      {0x0409, detect_other_cyrillic | detect_capital, "Serbian capital lje"},
      {0x2552, detect_box_drawing, "box drawing"},
      {0xE000, detect_box_drawing, "private-use piece of the DOS codings"},
      {0x0001, detect_control, "C0 control"},
      {0x0085, detect_control, "C1 control"},
      {0x1F04, detect_other, "Greek extended: UTF-16 read the wrong way"},
      {0x4E2D, detect_other, "CJK"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(character_class(c.c), c.expected) << c.why;
}

TEST(ModelTest, RussianTextCostsLessThanItsMisreadings) {
  struct Case {
    const char16_t* russian;
    const char16_t* misread;
    const char* why;
  };
  const Case cases[] = {
      {u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440",
       u"\u043F\u0420\u0418\u0412\u0415\u0422, \u041C\u0418\u0420",
       "case swapped, as KOI-7 read through the transliteration"},
      {u"\u043C\u043E\u044F \u0441\u0435\u043C\u044C\u044F",
       u"\u043C\u043E\u042F \u0441\u0435\u043C\u044C\u042F",
       "Mac Cyrillic read as CP1251: capital ya inside words"},
      {u"\u041A\u043E\u0433\u0434\u0430", u"\u00A0\u043E\u0433\u0434\u0430",
       "CP1251 read as Mac Cyrillic: a no-break space for a capital"},
      {u"\u0434\u0430", u"\u0420\u00B4\u0420\u00B0", "UTF-8 read as CP1251"},
  };
  for (const Case& c : cases) {
    EXPECT_LT(score_text(c.russian).bits, score_text(c.misread).bits) << c.why;
  }
}

TEST(ModelTest, CountsWhatATextHolds) {
  Score s = score_text(u"\u043F\u0420\u0418 q \u2552\u0457");
  EXPECT_EQ(s.characters, 8);
  EXPECT_EQ(s.russian, 3);
  EXPECT_EQ(s.foreign, 2);   // q and the Ukrainian letter
  EXPECT_EQ(s.strange, 1);   // the box-drawing piece
  EXPECT_EQ(s.odd_case, 1);  // a capital right after a small letter
}

TEST(ModelTest, EnglishReadsBetterAsLatinThanAsKoi7) {
  // "the house is" read through KOI-7: the small Latin letters become
  // capital Cyrillic ones.
  const Text english = u"the house is on the hill";
  const Text as_koi7 =
      u"\u0422\u0425\u0415 \u0425\u041E\u0423\u0421\u0415 \u0418\u0421 "
      u"\u041E\u041D \u0422\u0425\u0415 \u0425\u0418\u041B\u041B";
  EXPECT_LT(latin_text_bits(english), score_text(as_koi7).bits);
}

// The frames and rules of DOS text are runs of one piece of box drawing;
// a misreading of letters gives pieces that change from one to the next.
TEST(ModelTest, RepeatedBoxDrawingIsAFrameNotStrange) {
  const struct {
    Text text;
    int strange;
    const char* why;
  } cases[] = {
      {u"\u2554\u2550\u2550\u2550\u2550\u2557", 2,
       "corners strange, the side not"},
      {u"\u2550\u2550\u2550\u2550\u2550\u2550", 0, "a rule"},
      {u"\u2551 \u0434\u0430 \u2551", 2, "the two sides of a line"},
      {u"\u2560\u256c\u2564\u2569\u252c\u2514", 6, "a word read wrong"},
      {u"\u2564\u2564", 0, "a doubled piece reads as a rule"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(score_text(row.text).strange, row.strange);
  }
  // A rule of forty pieces costs what one of four does, less the repeats.
  const Text four(4, u'\u2550');
  const Text forty(40, u'\u2550');
  EXPECT_EQ(score_text(four).bits, score_text(forty).bits);
}

// A capital right after a small letter of a word is odd case; capitals
// after capitals, or starting a word, are not.
TEST(ModelTest, CountsCapitalsAfterSmallLetters) {
  const struct {
    Text text;
    int odd_case;
    const char* why;
  } cases[] = {
      {u"Привет", 0, "a capital starts the word"},
      {u"ПРИВЕТ", 0, "capitals"},
      {u"ПРИвет", 0, "capitals, then small letters"},
      {u"приВет", 1, "a capital inside a word"},
      {u"пРиВеТ", 3, "case swapped letter by letter"},
      {u"да Нет", 0, "a capital after a space"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(score_text(row.text).odd_case, row.odd_case);
  }
}

// Russian letters next to Latin ones inside a word are what a byte table
// makes of a Latin text's accents; Russian text with Latin words has none.
TEST(ModelTest, CountsScriptsMixedInsideWords) {
  const struct {
    Text text;
    int mixed;
    const char* why;
  } cases[] = {
      {u"\u0434\u0430 ok \u043d\u0435\u0442", 0, "words of either script"},
      {u"Stra\u043ae", 2, "a Cyrillic letter inside a Latin word"},
      {u"\u041c\u043e\u0441\u043a\u0432a", 1,
       "a Latin letter ends a Russian word"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(score_text(row.text).mixed, row.mixed);
  }
}

}  // namespace
}  // namespace qirva::detect
