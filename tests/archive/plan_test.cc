/*
 * Builds detection verdicts by hand and checks what follows from them: whether a file needs
 * converting at all, what a conversion yields or why it is refused, and which translations lead
 * back to the source bytes. No detector runs, so each expectation rests on the verdict a case
 * spells out. Most tests walk a table whose why text names the failing row. Conversions and
 * harness translations work on state shared by the process, so start_new_run comes before each of
 * them, directly or inside convert.
 */
#include "archive/plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "detect/detector.h"
#include "detect/transcode.h"
#include "registry/registry.h"
#include "state/state.h"
#include "tests/support/coding_harness.h"

namespace qirva::archive {
namespace {

using harness::bytes_equal;

class PlanTest : public harness::CodingTest {};

// A verdict that places a file in coding, with a repair chain of
// translations such as "15".
detect::Verdict placed(int coding, const std::vector<std::string>& chain = {},
                       const std::vector<int>& same = {},
                       const std::vector<int>& unclear = {}) {
  detect::Verdict v;
  v.kind = detect::Verdict::placed;
  v.coding = coding;
  v.same = same;
  v.unclear = unclear;
  // steps tells how many entries of translations count, so it has to agree with what the loop
  // below fills in.
  v.repair.steps = static_cast<int>(chain.size());
  for (std::size_t i = 0; i < chain.size(); ++i)
    v.repair.translations[i] = chain[i];
  // The source is the coding that the first step reads from: for the chain "52", "51" it is the
  // one of digit 5. An empty chain has no first step, so source then keeps its default.
  if (!chain.empty())
    v.repair.source = coding_number(chain[0][0]);
  return v;
}

// coding is UTF-8 whatever the kind, also for kinds that place nothing. An unknown verdict with
// UTF-8 as target must therefore still answer unknown, not already: the kind decides before the
// coding does.
detect::Verdict of_kind(detect::Verdict::Kind kind) {
  detect::Verdict v;
  v.kind = kind;
  v.coding = coding::utf8;
  return v;
}

// Gives the enumerator as text, so that a failed comparison prints two words instead of two
// numbers.
const char* need_name(Need need) {
  switch (need) {
    case Need::convert:
      return "convert";
    case Need::already:
      return "already";
    case Need::ascii:
      return "ascii";
    case Need::empty:
      return "empty";
    case Need::unknown:
      return "unknown";
    case Need::unclear:
      return "unclear";
  }
  // Reached only by a value that is none of the enumerators above. The switch has no default,
  // which lets a compiler warn when a new enumerator is left out.
  return "?";
}

TEST_F(PlanTest, NeedOfEachVerdict) {
  using detect::Verdict;
  // CP1251 is the first guess and Mac Cyrillic the rival. Naming CP1251 as the target does not
  // settle the matter, so both rows that use this verdict expect unclear.
  const Verdict unclear_1251 =
      placed(coding::cp1251, {}, {}, {coding::mac_cyrillic});
  // Two further codings read these bytes just as CP866 does. Target 7 is among them and needs no
  // work; target 2 is not, so the same verdict then asks for a conversion.
  const Verdict cp866_alike = placed(
      coding::cp866, {}, {coding::alternative, coding::modified_alternative});
  struct Case {
    const char* why;
    Verdict verdict;
    Target to;
    Need need;
  };
  const Case cases[] = {
      {"no coding reads it", of_kind(Verdict::unknown), {1}, Need::unknown},
      // ASCII is itself where the lower half is ASCII; Koi-7 and the
      // transliterations read Latin letters as Cyrillic ones.
      {"ASCII to UTF-8", of_kind(Verdict::ascii), {1}, Need::ascii},
      {"ASCII to CP1251", of_kind(Verdict::ascii), {5}, Need::ascii},
      {"ASCII to UCS-2", of_kind(Verdict::ascii), {0}, Need::convert},
      {"ASCII to UTF-16BE", of_kind(Verdict::ascii), {16}, Need::convert},
      {"ASCII to Koi-7", of_kind(Verdict::ascii), {12}, Need::convert},
      {"ASCII to GOST", of_kind(Verdict::ascii), {14}, Need::convert},
      // A guess is no proof, not even of the target.
      {"unclear", unclear_1251, {1}, Need::unclear},
      {"unclear, the target first", unclear_1251, {5}, Need::unclear},
      {"in the target", placed(5), {5}, Need::already},
      {"in the target, mode s", placed(5), {5, mode_s}, Need::already},
      {"read the same in the target", cp866_alike, {7}, Need::already},
      {"read the same in others", cp866_alike, {2}, Need::convert},
      // Garbled text is in its coding to the byte, and still to be repaired.
      {"garbled UTF-8 to UTF-8", placed(1, {"15"}), {1}, Need::convert},
      {"garbled CP1251 to CP1251", placed(5, {"52", "51"}), {5}, Need::convert},
      {"another coding", placed(2), {1}, Need::convert},
  };
  for (const Case& c : cases) {
    // The 10 is the length of the file in bytes. Any length above zero would do here, since zero
    // is a case of its own, checked after the loop.
    EXPECT_STREQ(need_name(need_of(c.verdict, c.to, 10)), need_name(c.need))
        << c.why;
  }
  // No bytes: nothing to place, whatever the verdict.
  EXPECT_EQ(need_of(of_kind(Verdict::unknown), {1}, 0), Need::empty);
  // With bytes in the file this verdict and target would call for a conversion; the zero length
  // outweighs them.
  EXPECT_EQ(need_of(placed(5), {1}, 0), Need::empty);
}

// A translation is two digits, the coding read and the coding written. Undoing starts from the
// target: if the last step wrote another coding, the first translation goes back to that one, and
// then the steps follow in reverse with their digits swapped. For the chain "52", "51" and target
// 2 this gives "21", then "15", then "25"; with target 1 the "21" drops out.
TEST_F(PlanTest, UndoTranslationsRunTheChainBack) {
  struct Case {
    const char* why;
    detect::Verdict verdict;
    int to;
    std::vector<std::string> undo;
  };
  const Case cases[] = {
      {"CP1251 to UTF-8", placed(5), 1, {"15"}},
      {"CP866 to UCS-2", placed(3), 0, {"03"}},
      {"one step", placed(1, {"15"}), 1, {"51"}},
      {"one step, into CP1251", placed(1, {"15"}), 5, {"51", "51"}},
      {"two steps", placed(5, {"52", "51"}), 1, {"15", "25"}},
      {"two steps, into KOI8-R",
       placed(5, {"52", "51"}),
       2,
       {"21", "15", "25"}},
      {"UTF-8 read as CP1251 twice", placed(1, {"15", "15"}), 1, {"51", "51"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(undo_translations(c.verdict, {c.to}), c.undo) << c.why;
  }
}

TEST_F(PlanTest, UndoingAConversionGivesTheBytesBack) {
  // Converted, then each undo translation run as qirva runs it: the
  // source's bytes again.
  struct Case {
    const char* why;
    std::string bytes;
    detect::Verdict verdict;
    int to;
  };
  // "Привет" in CP1251, and its UTF-8 read as CP1251 and saved as UTF-8.
  const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
  // The first letter is D0 9F in UTF-8. Read as CP1251 these are U+0420 and U+045F, which UTF-8
  // writes as D0 A0 D1 9F, the first four bytes here.
  const std::string garbled =
      "\xD0\xA0\xD1\x9F\xD0\xA1\xD0\x82\xD0\xA0\xD1\x91\xD0\xA0\xD0\x86"
      "\xD0\xA0\xC2\xB5\xD0\xA1\xE2\x80\x9A";
  const Case cases[] = {
      {"CP1251 to UTF-8", cp1251, placed(5), 1},
      {"CP1251 to KOI8-R", cp1251, placed(5), 2},
      {"repaired to UTF-8", garbled, placed(1, {"15"}), 1},
      {"repaired to CP866", garbled, placed(1, {"15"}), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    start_new_run();
    detect::Transcoder transcoder;
    const Made made = make_conversion(transcoder, c.bytes, c.verdict, {c.to});
    // Only an exact result is worth undoing, so any other status ends the test here, the remaining
    // rows included.
    ASSERT_EQ(made.status, Made::exact);
    std::string bytes = made.result;
    // Each translation takes the output of the one before it, so the order of the list matters as
    // much as its entries.
    for (const std::string& t : undo_translations(c.verdict, {c.to})) {
      start_new_run();
      bytes =
          harness::translate(coding_number(t[0]), coding_number(t[1]), bytes);
    }
    EXPECT_TRUE(bytes_equal(bytes, c.bytes));
  }
}

// "Привет" in CP1251 and in UTF-8, and the numero sign in UTF-8.
const std::string privet_1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string privet_utf8 =
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
// This is U+2116, which CP1251 has as byte B9 and KOI8-R does not have.
const std::string numero_utf8 = "\xE2\x84\x96";

// Makes one conversion in a run and a transcoder of its own, so no case sees what an earlier one
// recorded. The target carries no mode, which leaves it at its default.
Made convert(const std::string& bytes, const detect::Verdict& verdict, int to) {
  harness::CodingTest::start_new_run();
  detect::Transcoder transcoder;
  return make_conversion(transcoder, bytes, verdict, {to});
}

TEST_F(PlanTest, ExactConversion) {
  const Made made = convert(privet_1251, placed(coding::cp1251), coding::utf8);
  EXPECT_EQ(made.status, Made::exact);
  EXPECT_TRUE(bytes_equal(made.result, privet_utf8));
  EXPECT_EQ(made.text, u"\u041F\u0440\u0438\u0432\u0435\u0442");
  EXPECT_TRUE(made.substituted.empty());
}

TEST_F(PlanTest, BytesNoStepReadsAreCounted) {
  struct Case {
    const char* why;
    std::string bytes;
    detect::Verdict verdict;
    int to;
    std::int64_t count;
    // The coding in which the bytes could not be read, which need not be the target: the byte 98
    // is counted against CP1251 although the text was bound for UTF-8.
    int in;
  };
  const Case cases[] = {
      {"a byte CP1251 does not define", privet_1251 + "\x98",
       placed(coding::cp1251), coding::utf8, 1, coding::cp1251},
      {"bytes that are no UTF-8", privet_utf8 + "\xFF\xFF\xFF",
       placed(coding::utf8), coding::cp1251, 3, coding::utf8},
      // The step writes "яяя" in CP1251, three bytes FF, which are then
      // read as UTF-8.
      {"a step whose bytes are no UTF-8", "\xD1\x8F\xD1\x8F\xD1\x8F",
       placed(coding::utf8, {"15"}), coding::utf8, 3, coding::utf8},
  };
  for (const Case& c : cases) {
    const Made made = convert(c.bytes, c.verdict, c.to);
    EXPECT_EQ(made.status, Made::unread) << c.why;
    EXPECT_EQ(made.unread_bytes, c.count) << c.why;
    EXPECT_EQ(made.unread_in, c.in) << c.why;
  }
}

TEST_F(PlanTest, CharactersNoStepCarriesAreListed) {
  struct Case {
    const char* why;
    std::string bytes;
    detect::Verdict verdict;
    int to;
    // The coding that has no byte for the character, be it the target or one on the way. In the
    // second row B9 is U+2116 and the step "52" has to write it in KOI8-R, so KOI8-R is named and
    // not the target UTF-8.
    int in;
  };
  const Case cases[] = {
      {"the target lacks it", privet_utf8 + numero_utf8, placed(coding::utf8),
       coding::koi8r, coding::koi8r},
      {"a step lacks it", privet_1251 + "\xB9",
       placed(coding::cp1251, {"52", "21"}), coding::utf8, coding::koi8r},
  };
  for (const Case& c : cases) {
    const Made made = convert(c.bytes, c.verdict, c.to);
    EXPECT_EQ(made.status, Made::lost) << c.why;
    EXPECT_EQ(made.lost_characters, std::vector<std::int32_t>{0x2116}) << c.why;
    EXPECT_EQ(made.lost_in, c.in) << c.why;
  }
}

TEST_F(PlanTest, TextThatWouldNotComeBackIsNotWritten) {
  struct Case {
    const char* why;
    std::string bytes;
    detect::Verdict verdict;
    int to;
    Made::Status status;
  };
  // The two statuses fail on opposite sides. In the first row F0 is no continuation byte, as those
  // run from 80 to BF, so the source bytes are not what UTF-8 would write. In the second the
  // result is at fault: "h" is written as byte 68, which Koi-7 reads as U+0425.
  const Case cases[] = {
      // UTF-8 reads this lenient form as a character that it writes
      // otherwise: the source's bytes would not come back.
      {"a lenient form", privet_utf8 + "\xCF\xF0", placed(coding::utf8),
       coding::cp1251, Made::not_same},
      // Koi-7 writes Latin letters where it reads Cyrillic ones.
      {"a result read back as other text", "hello",
       of_kind(detect::Verdict::ascii), coding::koi7, Made::not_read_back},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert(c.bytes, c.verdict, c.to).status, c.status) << c.why;
  }
}

TEST_F(PlanTest, ModesSAndUListWhatTheyWroteOtherwise) {
  // "Привет — №" in UTF-8, into KOI8-R, which has neither sign.
  const std::string text =
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x80\x94 "
      "\xE2\x84\x96";
  for (std::int32_t mode : {mode_s, mode_u}) {
    SCOPED_TRACE(mode);
    start_new_run();
    detect::Transcoder transcoder;
    const Made made = make_conversion(transcoder, text, placed(coding::utf8),
                                      {coding::koi8r, mode});
    EXPECT_EQ(made.status, Made::exact);
    // Characters written by substitute are listed here and do not make the conversion lost, so the
    // status above stays exact in both modes.
    EXPECT_EQ(made.substituted, (std::vector<std::int32_t>{0x2014, 0x2116}));
    // The expected bytes come from a second translation of the same text, which needs a run of its
    // own.
    start_new_run();
    EXPECT_TRUE(bytes_equal(
        made.result,
        harness::translate(coding::utf8, coding::koi8r, text, mode)));
  }
  // A character mode s has no text for is lost, as in mode none.
  start_new_run();
  detect::Transcoder transcoder;
  const Made made =
      make_conversion(transcoder, text + " \xE4\xB8\xAD", placed(coding::utf8),
                      {coding::koi8r, mode_s});
  EXPECT_EQ(made.status, Made::lost);
  // The dash and the numero sign are still in the text, but mode s has something to write for
  // them, so only U+4E2D, the bytes E4 B8 AD, is listed.
  EXPECT_EQ(made.lost_characters, std::vector<std::int32_t>{0x4E2D});
  EXPECT_EQ(made.lost_in, coding::koi8r);
}

}  // namespace
}  // namespace qirva::archive
