#include "data/substitutions.h"

#include <iterator>

namespace qirva {

// Mode s writes these texts for characters the result coding lacks. Each text
// is printable ASCII and says what the character was: a look-alike, a
// digraph, or a short name in angle brackets. The basic Cyrillic letters
// U+0410..U+044F have no entry, since every coding but Koi-8 holds them all.

// clang-format off
const Substitution substitution_table[] = {
  // Latin-1 signs and letters, and the f with hook.
  {0x00A0, " "},                // NO-BREAK SPACE
  {0x00A1, "!"},                // INVERTED EXCLAMATION MARK
  {0x00A3, "<pound>"},          // POUND SIGN
  {0x00A4, "o"},                // CURRENCY SIGN
  {0x00A6, "|"},                // BROKEN BAR
  {0x00A7, "S"},                // SECTION SIGN
  {0x00A9, "(c)"},              // COPYRIGHT SIGN
  {0x00AA, "_a"},               // FEMININE ORDINAL INDICATOR
  {0x00AB, "<<"},               // LEFT-POINTING DOUBLE ANGLE QUOTATION MARK
  {0x00AC, "<not>"},            // NOT SIGN
  {0x00AD, "-"},                // SOFT HYPHEN
  {0x00AE, "(R)"},              // REGISTERED SIGN
  {0x00B0, "o"},                // DEGREE SIGN
  {0x00B1, "+-"},               // PLUS-MINUS SIGN
  {0x00B2, "^2"},               // SUPERSCRIPT TWO
  {0x00B5, "<micro>"},          // MICRO SIGN
  {0x00B6, "\\|"},              // PILCROW SIGN
  {0x00B7, "."},                // MIDDLE DOT
  {0x00BA, "_o"},               // MASCULINE ORDINAL INDICATOR
  {0x00BB, ">>"},               // RIGHT-POINTING DOUBLE ANGLE QUOTATION MARK
  {0x00BC, "1/4"},              // VULGAR FRACTION ONE QUARTER
  {0x00BD, "1/2"},              // VULGAR FRACTION ONE HALF
  {0x00BF, "?"},                // INVERTED QUESTION MARK
  {0x00D1, "~N"},               // LATIN CAPITAL LETTER N WITH TILDE
  {0x00DF, "ss"},               // LATIN SMALL LETTER SHARP S
  {0x00E1, "'a"},               // LATIN SMALL LETTER A WITH ACUTE
  {0x00ED, "'i"},               // LATIN SMALL LETTER I WITH ACUTE
  {0x00F1, "~n"},               // LATIN SMALL LETTER N WITH TILDE
  {0x00F3, "'o"},               // LATIN SMALL LETTER O WITH ACUTE
  {0x00F7, "/"},                // DIVISION SIGN
  {0x00FA, "'u"},               // LATIN SMALL LETTER U WITH ACUTE
  {0x0192, "f"},                // LATIN SMALL LETTER F WITH HOOK
  // Greek letters of the DOS codings.
  {0x0393, "<Gamma>"},          // GREEK CAPITAL LETTER GAMMA
  {0x0398, "<Theta>"},          // GREEK CAPITAL LETTER THETA
  {0x03A3, "<Sigma>"},          // GREEK CAPITAL LETTER SIGMA
  {0x03A6, "<Phi>"},            // GREEK CAPITAL LETTER PHI
  {0x03A9, "<Omega>"},          // GREEK CAPITAL LETTER OMEGA
  {0x03B1, "<alpha>"},          // GREEK SMALL LETTER ALPHA
  {0x03B4, "<delta>"},          // GREEK SMALL LETTER DELTA
  {0x03B5, "<epsilon>"},        // GREEK SMALL LETTER EPSILON
  {0x03C0, "<pi>"},             // GREEK SMALL LETTER PI
  {0x03C3, "<sigma>"},          // GREEK SMALL LETTER SIGMA
  {0x03C4, "<tau>"},            // GREEK SMALL LETTER TAU
  {0x03C6, "<phi>"},            // GREEK SMALL LETTER PHI
  // Cyrillic letters beyond the basic 64, and the hard sign, which Koi-8
  // lacks (names without "CYRILLIC"). The dots of yo and yi become a '"'.
  {0x0401, "\"E"},              // CAPITAL LETTER IO
  {0x0402, "<Dje>"},            // CAPITAL LETTER DJE
  {0x0403, "<Gje>"},            // CAPITAL LETTER GJE
  {0x0404, "<E>"},              // CAPITAL LETTER UKRAINIAN IE
  {0x0405, "S"},                // CAPITAL LETTER DZE
  {0x0406, "I"},                // CAPITAL LETTER BYELORUSSIAN-UKRAINIAN I
  {0x0407, "\"I"},              // CAPITAL LETTER YI
  {0x0408, "J"},                // CAPITAL LETTER JE
  {0x0409, "<Lje>"},            // CAPITAL LETTER LJE
  {0x040A, "<Nje>"},            // CAPITAL LETTER NJE
  {0x040B, "<Tshe>"},           // CAPITAL LETTER TSHE
  {0x040C, "'K"},               // CAPITAL LETTER KJE
  {0x040E, "~Y"},               // CAPITAL LETTER SHORT U
  {0x040F, "<Dzhe>"},           // CAPITAL LETTER DZHE
  {0x042A, "<Hard>"},           // CAPITAL LETTER HARD SIGN
  {0x0451, "\"e"},              // SMALL LETTER IO
  {0x0452, "<dje>"},            // SMALL LETTER DJE
  {0x0453, "<gje>"},            // SMALL LETTER GJE
  {0x0454, "<e>"},              // SMALL LETTER UKRAINIAN IE
  {0x0455, "s"},                // SMALL LETTER DZE
  {0x0456, "i"},                // SMALL LETTER BYELORUSSIAN-UKRAINIAN I
  {0x0457, "\"i"},              // SMALL LETTER YI
  {0x0458, "j"},                // SMALL LETTER JE
  {0x0459, "<lje>"},            // SMALL LETTER LJE
  {0x045A, "<nje>"},            // SMALL LETTER NJE
  {0x045B, "<tshe>"},           // SMALL LETTER TSHE
  {0x045C, "'k"},               // SMALL LETTER KJE
  {0x045E, "~y"},               // SMALL LETTER SHORT U
  {0x045F, "<dzhe>"},           // SMALL LETTER DZHE
  {0x0490, "<Ghe upturn>"},     // CAPITAL LETTER GHE WITH UPTURN
  {0x0491, "<ghe upturn>"},     // CYRILLIC SMALL LETTER GHE WITH UPTURN
  // Punctuation, letterlike symbols, arrows and mathematical signs.
  {0x2013, "-"},                // EN DASH
  {0x2014, "--"},               // EM DASH
  {0x2018, "`"},                // LEFT SINGLE QUOTATION MARK
  {0x2019, "'"},                // RIGHT SINGLE QUOTATION MARK
  {0x201A, ","},                // SINGLE LOW-9 QUOTATION MARK
  {0x201C, "``"},               // LEFT DOUBLE QUOTATION MARK
  {0x201D, "''"},               // RIGHT DOUBLE QUOTATION MARK
  {0x201E, ",,"},               // DOUBLE LOW-9 QUOTATION MARK
  {0x2020, "<dagger>"},         // DAGGER
  {0x2021, "<dbl dagger>"},     // DOUBLE DAGGER
  {0x2022, "*"},                // BULLET
  {0x2026, "..."},              // HORIZONTAL ELLIPSIS
  {0x2030, "%o"},               // PER MILLE SIGN
  {0x2039, "<"},                // SINGLE LEFT-POINTING ANGLE QUOTATION MARK
  {0x203A, ">"},                // SINGLE RIGHT-POINTING ANGLE QUOTATION MARK
  {0x207F, "^n"},               // SUPERSCRIPT LATIN SMALL LETTER N
  {0x20AC, "<Euro>"},           // EURO SIGN
  {0x2116, "No"},               // NUMERO SIGN
  {0x2122, "TM"},               // TRADE MARK SIGN
  {0x2190, "<-"},               // LEFTWARDS ARROW
  {0x2191, "^"},                // UPWARDS ARROW
  {0x2192, "->"},               // RIGHTWARDS ARROW
  {0x2193, "v"},                // DOWNWARDS ARROW
  {0x2206, "<increment>"},      // INCREMENT
  {0x2219, "."},                // BULLET OPERATOR
  {0x221A, "<sqrt>"},           // SQUARE ROOT
  {0x221E, "<infty>"},          // INFINITY
  {0x2229, "<cap>"},            // INTERSECTION
  {0x2248, "<approx>"},         // ALMOST EQUAL TO
  {0x2260, "/="},               // NOT EQUAL TO
  {0x2261, "<identical>"},      // IDENTICAL TO
  {0x2264, "<="},               // LESS-THAN OR EQUAL TO
  {0x2265, ">="},               // GREATER-THAN OR EQUAL TO
  {0x2310, "<reversed not>"},   // REVERSED NOT SIGN
  {0x2320, "<top int>"},        // TOP HALF INTEGRAL
  {0x2321, "<bottom int>"},     // BOTTOM HALF INTEGRAL
  // Box drawing (names without "BOX DRAWINGS"), blocks, shades and the
  // black square, each drawn with an ASCII character of a similar shape.
  {0x2500, "-"},                // LIGHT HORIZONTAL
  {0x2502, "|"},                // LIGHT VERTICAL
  {0x250C, "."},                // LIGHT DOWN AND RIGHT
  {0x2510, "."},                // LIGHT DOWN AND LEFT
  {0x2514, "`"},                // LIGHT UP AND RIGHT
  {0x2518, "'"},                // LIGHT UP AND LEFT
  {0x251C, "}"},                // LIGHT VERTICAL AND RIGHT
  {0x2524, "{"},                // LIGHT VERTICAL AND LEFT
  {0x252C, "+"},                // LIGHT DOWN AND HORIZONTAL
  {0x2534, "`"},                // LIGHT UP AND HORIZONTAL
  {0x253C, "+"},                // LIGHT VERTICAL AND HORIZONTAL
  {0x2550, "="},                // DOUBLE HORIZONTAL
  {0x2551, "I"},                // DOUBLE VERTICAL
  {0x2552, "."},                // DOWN SINGLE AND RIGHT DOUBLE
  {0x2553, "."},                // DOWN DOUBLE AND RIGHT SINGLE
  {0x2554, "."},                // DOUBLE DOWN AND RIGHT
  {0x2555, "."},                // DOWN SINGLE AND LEFT DOUBLE
  {0x2556, "."},                // DOWN DOUBLE AND LEFT SINGLE
  {0x2557, "."},                // DOUBLE DOWN AND LEFT
  {0x2558, "`"},                // UP SINGLE AND RIGHT DOUBLE
  {0x2559, "`"},                // UP DOUBLE AND RIGHT SINGLE
  {0x255A, "`"},                // DOUBLE UP AND RIGHT
  {0x255B, "'"},                // UP SINGLE AND LEFT DOUBLE
  {0x255C, "'"},                // UP DOUBLE AND LEFT SINGLE
  {0x255D, "'"},                // DOUBLE UP AND LEFT
  {0x255E, "}"},                // VERTICAL SINGLE AND RIGHT DOUBLE
  {0x255F, "}"},                // VERTICAL DOUBLE AND RIGHT SINGLE
  {0x2560, "}"},                // DOUBLE VERTICAL AND RIGHT
  {0x2561, "{"},                // VERTICAL SINGLE AND LEFT DOUBLE
  {0x2562, "{"},                // VERTICAL DOUBLE AND LEFT SINGLE
  {0x2563, "{"},                // DOUBLE VERTICAL AND LEFT
  {0x2564, "*"},                // DOWN SINGLE AND HORIZONTAL DOUBLE
  {0x2565, "+"},                // DOWN DOUBLE AND HORIZONTAL SINGLE
  {0x2566, "*"},                // DOUBLE DOWN AND HORIZONTAL
  {0x2567, "*"},                // UP SINGLE AND HORIZONTAL DOUBLE
  {0x2568, "+"},                // UP DOUBLE AND HORIZONTAL SINGLE
  {0x2569, "*"},                // DOUBLE UP AND HORIZONTAL
  {0x256A, "*"},                // VERTICAL SINGLE AND HORIZONTAL DOUBLE
  {0x256B, "*"},                // VERTICAL DOUBLE AND HORIZONTAL SINGLE
  {0x256C, "*"},                // DOUBLE VERTICAL AND HORIZONTAL
  {0x2580, "~"},                // UPPER HALF BLOCK
  {0x2584, "_"},                // LOWER HALF BLOCK
  {0x2588, "#"},                // FULL BLOCK
  {0x258C, "]"},                // LEFT HALF BLOCK
  {0x2590, "["},                // RIGHT HALF BLOCK
  {0x2591, ":"},                // LIGHT SHADE
  {0x2592, "%"},                // MEDIUM SHADE
  {0x2593, "&"},                // DARK SHADE
  {0x25A0, "="},                // BLACK SQUARE
  // Diagonal-line pieces of the Alternative and Main codings (private use).
  {0xE000, "/"},                // LOWER RIGHT CORNER DIAGONAL LINE
  {0xE001, "\\"},               // LOWER LEFT CORNER DIAGONAL LINE
  {0xE002, "/"},                // UPPER LEFT CORNER DIAGONAL LINE
  {0xE003, "\\"},               // UPPER RIGHT CORNER DIAGONAL LINE
};
// clang-format on

const int substitution_count = static_cast<int>(std::size(substitution_table));

}  // namespace qirva
