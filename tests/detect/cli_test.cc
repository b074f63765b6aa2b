/*
 * Checks how a finished verdict is written out, as text and as JSON. The verdicts are filled in by
 * hand and no detection runs, so the expected strings depend only on the fields set here. The
 * first test gives the same verdict to verdict_text and verdict_json and compares the complete
 * output. The second looks only at how each form starts, where the file name is escaped.
 */
#include "detect/cli.h"

#include <gtest/gtest.h>

#include <string>

#include "detect/detector.h"
#include "registry/registry.h"

namespace qirva::detect {
namespace {

// A verdict with every part the lines show: codings that read the same,
// unclear ones, a repair, runners-up and the margin.
Verdict full_verdict() {
  Verdict v;
  v.kind = Verdict::placed;
  v.coding = coding::cp866;
  // Out of numeric order on purpose or not, the order given is the order printed: "8 7" here and
  // "6 2" for the unclear ones.
  v.same = {coding::alternative, coding::modified_alternative};
  v.unclear = {coding::mac_cyrillic, coding::koi8r};
  // The same as 1012.38 - 1000.04 from the readings below. It is printed as 12.3, though the
  // rounded bits, 1012.4 and 1000.0, are 12.4 apart: the margin is not worked out from rounded
  // figures.
  v.margin = 12.34;
  v.repair.source = coding::cp866;
  v.repair.steps = 2;
  v.repair.translations[0] = "52";
  v.repair.translations[1] = "51";
  // Coding, bits, bits per character. The double nearest to 2.005 lies just below it, so two
  // decimals give 2.00, not 2.01.
  v.chosen = {coding::cp866, 1000.04, 2.005};
  v.next = {{coding::mac_cyrillic, 1012.38, 2.031}, {coding::koi8r, 2000, 4.5}};
  return v;
}

struct Case {
  const char* why;
  Verdict verdict;
  bool verbose;
  const char* text;
  const char* json;
};

// Takes the verdict by value: a temporary is moved into the case, while a named verdict is copied
// and keeps its contents.
Case make_case(const char* why, Verdict verdict, bool verbose, const char* text,
               const char* json) {
  return {why, std::move(verdict), verbose, text, json};
}

TEST(VerdictLinesTest, TextAndJsonShowTheSameFacts) {
  Verdict ascii;
  ascii.kind = Verdict::ascii;
  ascii.coding = coding::utf8;
  // Other codings read ASCII the same; the line does not claim it.
  ascii.same = {coding::koi8r};
  ascii.chosen = {coding::utf8, 50, 1};
  // Left at its defaults, which must print as unknown: "?" in the text, null for coding and label
  // in the JSON.
  Verdict unknown;
  Verdict unknown_with_readings;
  // The readings are set but kind and coding are not, so they may appear as candidates without
  // making the verdict any less unknown.
  unknown_with_readings.chosen = {coding::cp1251, 300, 20};
  unknown_with_readings.next = {{coding::koi8r, 310, 21}};
  unknown_with_readings.margin = 10;
  Verdict placed = full_verdict();
  // With these two emptied, their parts vanish from the text line, while the JSON keeps the keys
  // with empty arrays.
  placed.same.clear();
  placed.repair = Repair{};
  // The raw strings need the delimiter j because labels such as "CP866 (MS-DOS)" contain a
  // parenthesis followed by a quote, which would end a plain raw string. The line end is a
  // separate ordinary literal, as a raw one would keep the backslash. In JSON the margin is
  // present without -v too, and only the candidates depend on it; in the text the margin needs -v
  // and a further reading.
  const Case cases[] = {
      make_case("every part, in the order of the line", full_verdict(), false,
                "f: 3 CP866 (MS-DOS) (reads the same as 8 7) (unclear: 6 2); "
                "repair: 52 51\n",
                R"j({"file":"f","kind":"placed","coding":"3",)j"
                R"j("label":"CP866 (MS-DOS)","same":["8","7"],)j"
                R"j("unclear":["6","2"],"margin":12.3,"repair":["52","51"]})j"
                "\n"),
      make_case("the unclear part alone", placed, false,
                "f: 3 CP866 (MS-DOS) (unclear: 6 2)\n",
                R"j({"file":"f","kind":"placed","coding":"3",)j"
                R"j("label":"CP866 (MS-DOS)","same":[],"unclear":["6","2"],)j"
                R"j("margin":12.3,"repair":[]})j"
                "\n"),
      make_case("-v: the chosen reading, the next ones, the margin",
                full_verdict(), true,
                "f: 3 CP866 (MS-DOS) (reads the same as 8 7) (unclear: 6 2); "
                "repair: 52 51\n"
                "  3 CP866 (MS-DOS): 1000.0 bits, 2.00 a character\n"
                "  6 Macintosh Cyrillic (CP10007): 1012.4 bits, 2.03 a "
                "character\n"
                "  2 Koi8-r: 2000.0 bits, 4.50 a character\n"
                "  margin: 12.3 bits\n",
                R"j({"file":"f","kind":"placed","coding":"3",)j"
                R"j("label":"CP866 (MS-DOS)","same":["8","7"],)j"
                R"j("unclear":["6","2"],"margin":12.3,"repair":["52","51"],)j"
                R"j("candidates":[)j"
                R"j({"coding":"3","label":"CP866 (MS-DOS)","bits":1000.0,)j"
                R"j("bits_per_character":2.00},)j"
                R"j({"coding":"6","label":"Macintosh Cyrillic (CP10007)",)j"
                R"j("bits":1012.4,"bits_per_character":2.03},)j"
                R"j({"coding":"2","label":"Koi8-r","bits":2000.0,)j"
                R"j("bits_per_character":4.50}]})j"
                "\n"),
      make_case("plain ASCII", ascii, true,
                "f: 1 UTF-8 (plain ASCII)\n"
                "  1 UTF-8: 50.0 bits, 1.00 a character\n",
                R"j({"file":"f","kind":"ascii","coding":"1","label":"UTF-8",)j"
                R"j("same":[],"unclear":[],"margin":0.0,"repair":[],)j"
                R"j("candidates":[{"coding":"1","label":"UTF-8","bits":50.0,)j"
                R"j("bits_per_character":1.00}]})j"
                "\n"),
      make_case("unknown, nothing to list", unknown, true, "f: ?\n",
                R"j({"file":"f","kind":"unknown","coding":null,"label":null,)j"
                R"j("same":[],"unclear":[],"margin":0.0,"repair":[],)j"
                R"j("candidates":[]})j"
                "\n"),
      make_case(
          "unknown, with the readings that failed", unknown_with_readings, true,
          "f: ?\n"
          "  5 CP1251 (Microsoft Windows): 300.0 bits, 20.00 a "
          "character\n"
          "  2 Koi8-r: 310.0 bits, 21.00 a character\n"
          "  margin: 10.0 bits\n",
          R"j({"file":"f","kind":"unknown","coding":null,"label":null,)j"
          R"j("same":[],"unclear":[],"margin":10.0,"repair":[],)j"
          R"j("candidates":[{"coding":"5",)j"
          R"j("label":"CP1251 (Microsoft Windows)","bits":300.0,)j"
          R"j("bits_per_character":20.00},{"coding":"2",)j"
          R"j("label":"Koi8-r","bits":310.0,"bits_per_character":21.00}]})j"
          "\n"),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(verdict_text("f", c.verdict, c.verbose), c.text);
    EXPECT_EQ(verdict_json("f", c.verdict, c.verbose), c.json);
  }
}

TEST(VerdictLinesTest, NamesAreEscapedForEachForm) {
  Verdict unknown;
  struct Name {
    const char* name;
    const char* text;  // the line's start
    const char* json;  // the object's start
  };
  // A line feed must not break the one-line output, so the text form spells it \x0a and JSON \n.
  // Quotes and backslashes change only in JSON. The lone byte E9 passes through the text form,
  // while JSON puts U+FFFD, the bytes EF BF BD, in its place and adds the name in hex, 636166e9.
  const Name names[] = {
      {"-", "-: ", R"j({"file":"-",)j"},
      {"a\nb: 5", "a\\x0ab: 5: ", R"j({"file":"a\nb: 5",)j"},
      {"\xD1\x84\"\\", "\xD1\x84\"\\: ", R"j({"file":"ф\"\\",)j"},
      // Not UTF-8: the exact bytes follow in hex.
      {"caf\xE9",
       "caf\xE9: ", "{\"file\":\"caf\xEF\xBF\xBD\",\"file_hex\":\"636166e9\","},
  };
  for (const Name& n : names) {
    SCOPED_TRACE(n.name);
    // rfind with position 0 can match only at the start, so a result of 0 means that the line
    // begins with this text.
    EXPECT_EQ(verdict_text(n.name, unknown, false).rfind(n.text, 0), 0u)
        << verdict_text(n.name, unknown, false);
    EXPECT_EQ(verdict_json(n.name, unknown, false).rfind(n.json, 0), 0u)
        << verdict_json(n.name, unknown, false);
  }
}

}  // namespace
}  // namespace qirva::detect
