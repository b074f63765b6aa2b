#include "detect/repair.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <string_view>
#include <vector>

#include "detect/detect_stats.h"
#include "detect/tuning.h"
#include "registry/registry.h"

// A repair is a claim that the text as it stands was made by wrong
// conversions, and the claim needs proof. The evidence is counted on both
// sides: the marks of garbling the text as it stands holds (signs inside
// words, letters no alphabet writes together, characters only a wrong
// conversion makes), which the repair must remove; the rare characters the
// repaired text holds that the text as it stands lacks, which count against
// it; and the bits the model of Russian text gains. Letters of the other
// Cyrillic alphabets, box drawing, the signs of the DOS code pages and
// capitals are text: none of them is a mark where clean text puts it.

namespace qirva::detect {

namespace {

// The readings a search starts from: every reading of a text of its own
// without faults, one at most for each candidate.
constexpr std::size_t searched_readings = coding_count;
std::string translation(int source, int result) {
  return {coding_letter(source), coding_letter(result)};
}

bool in(char16_t c, std::u16string_view set) {
  return set.find(c) != std::u16string_view::npos;
}

int letter_class(char16_t c) {
  return character_class(c) & ~detect_capital;
}

bool is_russian_letter(char16_t c) {
  return letter_class(c) < detect_space;
}

bool is_cyrillic_letter(char16_t c) {
  const int k = letter_class(c);
  return k < detect_space || k == detect_other_cyrillic;
}

bool is_capital(char16_t c) {
  return (character_class(c) & detect_capital) != 0;
}

bool is_space(char16_t c) {
  return letter_class(c) == detect_space;
}

bool is_ascii_letter(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_graphic(char16_t c) {
  return c > 0x20 && c < 0x7F;
}

// A letter of neither Cyrillic nor ASCII: Latin with marks, Greek.
bool is_foreign_letter(char16_t c) {
  if (c >= 0x0386 && c <= 0x03CE)  // Greek
    return c != 0x0387;            // but for the ano teleia, a sign
  return c >= 0x80 && letter_class(c) == detect_latin;
}

bool is_wide_letter(char16_t c) {
  return is_cyrillic_letter(c) || is_foreign_letter(c);
}

// A sign beyond ASCII: neither a letter nor white space.
bool is_sign(char16_t c) {
  return c >= 0x80 && !is_wide_letter(c) && !is_space(c);
}

// What Russian text seldom holds: anything beyond ASCII but its letters and
// its common signs.
bool is_rare(char16_t c) {
  if (c < 0x80 || is_russian_letter(c))
    return false;
  const int k = letter_class(c);
  return (k != detect_space && k != detect_punctuation) ||
         pick_cost(c) >= rare_sign_bits * detect_cost_scale;
}

// A Russian letter in small letters, anything else as it is.
char16_t small_letter(char16_t c) {
  if (c >= 0x0410 && c <= 0x042F)
    return static_cast<char16_t>(c + 0x20);
  return c == 0x0401 ? char16_t{0x0451} : c;  // capital yo
}

// The Cyrillic alphabets a word may be written in, as bits.
constexpr unsigned russian = 1u << 0;
constexpr unsigned ukrainian = 1u << 1;
constexpr unsigned belarusian = 1u << 2;
constexpr unsigned bulgarian = 1u << 3;
constexpr unsigned serbian = 1u << 4;
constexpr unsigned macedonian = 1u << 5;
constexpr unsigned any_alphabet = (1u << 6) - 1;
constexpr int alphabet_count = 6;

// The small letters that not every alphabet has, with the alphabets that
// have them. A Russian letter missing here is in all six.
struct AlphabetRow {
  char16_t letter;
  unsigned alphabets;
};
constexpr AlphabetRow alphabet_rows[] = {
    {0x0451, russian | belarusian},                          // yo
    {0x044A, russian | bulgarian},                           // hard sign
    {0x044B, russian | belarusian},                          // yeru
    {0x044D, russian | belarusian},                          // e
    {0x0438, any_alphabet & ~belarusian},                    // i
    {0x0449, russian | ukrainian | bulgarian},               // shcha
    {0x0439, russian | ukrainian | belarusian | bulgarian},  // short i
    {0x044C, russian | ukrainian | belarusian | bulgarian},  // soft sign
    {0x044E, russian | ukrainian | belarusian | bulgarian},  // yu
    {0x044F, russian | ukrainian | belarusian | bulgarian},  // ya
    {0x0456, ukrainian | belarusian},                        // dotted i
    {0x0457, ukrainian},                                     // yi
    {0x0454, ukrainian},                                     // ukrainian ie
    {0x0491, ukrainian},                                     // ghe upturn
    {0x045E, belarusian},                                    // short u
    {0x0450, bulgarian | macedonian},                        // e grave
    {0x045D, bulgarian | macedonian},                        // i grave
    {0x0452, serbian},                                       // dje
    {0x045B, serbian},                                       // tshe
    {0x0458, serbian | macedonian},                          // je
    {0x0459, serbian | macedonian},                          // lje
    {0x045A, serbian | macedonian},                          // nje
    {0x045F, serbian | macedonian},                          // dzhe
    {0x0453, macedonian},                                    // gje
    {0x0455, macedonian},                                    // dze
    {0x045C, macedonian},                                    // kje
};

// The alphabets that hold Cyrillic letter c; all of them for a letter of
// none of the six, which says nothing of the word it is in.
unsigned alphabets_of(char16_t c) {
  if (c >= 0x0400 && c <= 0x040F)
    c = static_cast<char16_t>(c + 0x50);
  else if (c >= 0x0410 && c <= 0x042F)
    c = static_cast<char16_t>(c + 0x20);
  else if (c == 0x0490)
    c = 0x0491;
  for (const AlphabetRow& row : alphabet_rows) {
    if (row.letter == c)
      return row.alphabets;
  }
  return any_alphabet;
}

// Signs that clean text holds inside words: apostrophes, hyphens, the soft
// hyphen, combining accents such as the stress mark, and the characters of
// no width (the byte-order mark among them).
bool joins_words(char16_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
         in(c, u"\u2019\u02BC\u2010\u2011\u00AD\u2060\uFEFF");
}

// Signs that clean text puts right after a letter: closing quotes, the
// ellipsis, dashes, the vertical lines of a table.
bool follows_letters(char16_t c) {
  return in(c, u"\u00BB\u201D\u201C\u203A\u2026\u2013\u2014\u2502\u2503\u2551");
}

// And right before one: opening quotes, dashes, vertical lines.
bool precedes_letters(char16_t c) {
  return in(c, u"\u00AB\u201E\u201C\u2018\u2039\u2013\u2014\u2502\u2503\u2551");
}

// Signs that belong to a word and never stand between spaces on their own:
// quotes but the angle ones, which French spacing sets apart, and the
// negation sign.
bool never_alone(char16_t c) {
  return in(c, u"\u201A\u201E\u201C\u201D\u2018\u2039\u203A\u00AC");
}

bool is_box_piece(char16_t c) {
  return c >= 0x2500 && c <= 0x257F;
}

bool is_vertical_line(char16_t c) {
  return in(c, u"\u2502\u2503\u2506\u2507\u250A\u250B\u254E\u254F\u2551");
}

// A horizontal line joins any piece of a frame on either side of it.
bool is_horizontal_line(char16_t c) {
  return in(c, u"\u2500\u2501\u2504\u2505\u2508\u2509\u254C\u254D\u2550");
}

// A corner or a junction of a frame, which joins lines and stands alone
// in no frame.
bool is_box_joint(char16_t c) {
  return c >= 0x250C && c <= 0x256C && !is_horizontal_line(c) &&
         !is_vertical_line(c);
}

// Whether the quote at text[i], opening a quotation or closing one, has the
// quote that closes or opens it; any other sign counts as its own mate.
bool has_mate(const Text& text, std::size_t i, bool opening) {
  std::u16string_view mates;
  switch (text[i]) {
    case 0x00AB:  // angle quote, opening
      mates = u"\u00BB";
      break;
    case 0x00BB:  // angle quote, closing
      mates = u"\u00AB";
      break;
    case 0x201E:  // low double quote, opening
      mates = u"\u201C\u201D";
      break;
    case 0x201C:  // left double quote: opening in English, closing in Russian
      mates = opening ? u"\u201D" : u"\u201E";
      break;
    case 0x201D:  // right double quote, closing
      mates = u"\u201C\u201E";
      break;
    case 0x2018:  // left single quote, opening
      mates = u"\u2019";
      break;
    case 0x2039:  // single angle quote, opening
      mates = u"\u203A";
      break;
    case 0x203A:  // single angle quote, closing
      mates = u"\u2039";
      break;
    default:
      return true;
  }
  const std::u16string_view all(text);
  return opening ? all.find_first_of(mates, i + 1) != std::u16string_view::npos
                 : all.substr(0, i).find_first_of(mates) !=
                       std::u16string_view::npos;
}

bool is_block(char16_t c) {
  return c >= 0x2580 && c <= 0x259F;
}

// Whether text[i] is in a run of three blocks or shades or more, which makes
// a gradient or a bar; a pair of them alone is as likely a pair of letters
// of another coding.
bool in_gradient(const Text& text, std::size_t i) {
  std::size_t first = i;
  std::size_t last = i;
  while (first > 0 && is_block(text[first - 1]))
    --first;
  while (last + 1 < text.size() && is_block(text[last + 1]))
    ++last;
  return is_block(text[i]) && last - first + 1 >= gradient_blocks;
}

// Whether sign text[i] stands where only a wrong conversion puts it: between
// two letters, glued to letters and to other signs at once, a rare sign
// against a letter where clean text puts none, a frame against ASCII text,
// two box pieces that join into no frame, or two rare signs side by side.
bool misplaced_sign(const Text& text, std::size_t i) {
  const char16_t c = text[i];
  const char16_t before = i > 0 ? text[i - 1] : u' ';
  const char16_t after = i + 1 < text.size() ? text[i + 1] : u' ';
  const bool letter_before = is_wide_letter(before);
  const bool letter_after = is_wide_letter(after);
  if (letter_before && letter_after)
    return true;
  // A dash opens a line of dialogue or stands between words with a space
  // after it; one glued to the small letters of a word stands for a letter.
  if ((c == 0x2013 || c == 0x2014) && !letter_before &&
      is_cyrillic_letter(after) && !is_capital(after))
    return true;
  // A run of closing signs after a word, or of opening signs before one; a
  // rare quote only with its mate.
  const bool closing = letter_before && follows_letters(c) &&
                       (!is_sign(after) || follows_letters(after)) &&
                       (!is_rare(c) || has_mate(text, i, false));
  const bool opening = letter_after && precedes_letters(c) &&
                       (!is_sign(before) || precedes_letters(before)) &&
                       (!is_rare(c) || has_mate(text, i, true));
  if (closing || opening)
    return false;
  if ((letter_before && is_sign(after)) || (letter_after && is_sign(before)))
    return true;
  if ((letter_before || letter_after) && is_rare(c))
    return true;
  // Frames stand apart from the text they frame; a table's vertical lines
  // may touch it.
  if (is_box_piece(c) && !is_vertical_line(c) &&
      (is_ascii_graphic(before) || is_ascii_graphic(after)))
    return true;
  if (is_box_piece(c) && is_box_piece(after))
    return c != after && !is_horizontal_line(c) && !is_horizontal_line(after);
  return is_rare(c) && is_rare(after) && is_sign(after) && c != after &&
         !joins_words(after) && !in_gradient(text, i);
}

// Whether the character at text[i] stands between white space or the ends
// of text, a word of its own.
bool stands_alone(const Text& text, std::size_t i) {
  return (i == 0 || is_space(text[i - 1])) &&
         (i + 1 == text.size() || is_space(text[i + 1]));
}

// The marks a character beyond the Cyrillic letters makes at text[i].
bool marks_garbling(const Text& text, std::size_t i) {
  const char16_t c = text[i];
  const char16_t before = i > 0 ? text[i - 1] : u'\n';
  if (c >= 0x80 && c <= 0x9F)  // C1 controls
    return true;
  // A no-break space binds two words; none starts a line.
  if (c == 0x00A0)
    return before == u'\n' || before == u'\r';
  if ((never_alone(c) || is_box_joint(c) ||
       ((c == 0x00AB || c == 0x00BB) && !has_mate(text, i, c == 0x00AB))) &&
      stands_alone(text, i))
    return true;
  if (is_foreign_letter(c)) {
    return is_cyrillic_letter(before) ||
           (i + 1 < text.size() && is_cyrillic_letter(text[i + 1]));
  }
  return is_sign(c) && !joins_words(c) && misplaced_sign(text, i);
}

// A word of Cyrillic letters as the evidence sees it.
struct Word {
  unsigned alphabets = any_alphabet;  // the alphabets that hold all of it
  bool foreign = false;   // it holds a letter beyond the Russian alphabet
  bool supports = false;  // and Russian ones, and such a letter past its first
};

}  // namespace

Evidence weigh_evidence(const Text& text) {
  Evidence e;
  const std::size_t n = text.size();
  int a = detect_space;  // the two classes before, as the model counts them
  int b = detect_space;
  Word word;
  bool word_russian = false;
  std::vector<Word> foreign_words;
  std::size_t russian_words = 0;  // words in none but Russian letters
  for (std::size_t i = 0; i <= n; ++i) {
    const char16_t c = i < n ? text[i] : u' ';
    const char16_t before = i > 0 ? text[i - 1] : u' ';
    if (is_cyrillic_letter(c)) {
      const bool first = !is_cyrillic_letter(before);
      if (!first && is_capital(c) && !is_capital(before))
        ++e.odd_case;
      if (is_ascii_letter(before))
        ++e.odd_case;
      // No Russian word begins with a hard or soft sign or with yeru; an
      // ending in brackets or after a hyphen is no word of its own.
      if (first && is_space(before) &&
          in(small_letter(c), u"\u044A\u044C\u044B"))
        ++e.marks;
      word.alphabets &= alphabets_of(c);
      word.foreign = word.foreign || !is_russian_letter(c);
      // A capital of another alphabet that starts a word is where a
      // capital of one coding stands for another's sign or letter.
      word.supports =
          word.supports || (!is_russian_letter(c) && !(first && is_capital(c)));
      word_russian = word_russian || is_russian_letter(c);
    } else if (is_cyrillic_letter(before)) {
      // No alphabet writes all the letters of this word.
      if (word.alphabets == 0)
        ++e.marks;
      else if (word.foreign)
        foreign_words.push_back(
            {word.alphabets, true, word_russian && word.supports});
      else
        ++russian_words;
      word = Word{};
      word_russian = false;
    }
    if (i == n)
      break;
    const int k = letter_class(c);
    if (k < detect_space) {
      ++e.letters;
      e.letter_cost += detect_triple_costs[(a * detect_class_count + b) *
                                               detect_class_count +
                                           k];
    }
    if (!((k == detect_space || k == detect_punctuation) && k == b)) {
      a = b;
      b = k;
    }
    if (is_rare(c))
      ++e.rare;
    if (is_cyrillic_letter(c))
      continue;
    if (is_ascii_letter(c) && is_cyrillic_letter(before))
      ++e.odd_case;
    if (marks_garbling(text, i))
      ++e.marks;
  }
  // A word in another Cyrillic alphabet stands among Russian ones as a line
  // or a passage of that language does: a word of its own among Russian
  // words, or a lone letter such as a sign turns into, is a mark.
  if (russian_words == 0)
    return e;
  std::array<std::size_t, alphabet_count> words{};
  std::array<bool, alphabet_count> supported{};
  for (const Word& w : foreign_words) {
    for (int l = 0; l < alphabet_count; ++l) {
      if ((w.alphabets >> l & 1u) != 0) {
        ++words[l];
        supported[l] = supported[l] || w.supports;
      }
    }
  }
  for (const Word& w : foreign_words) {
    bool passage = false;
    for (int l = 1; l < alphabet_count; ++l) {  // every alphabet but Russian
      passage = passage || ((w.alphabets >> l & 1u) != 0 &&
                            words[l] >= passage_words && supported[l]);
    }
    if (!passage)
      ++e.marks;
  }
  return e;
}

bool letters_implausible(const Evidence& e) {
  return e.letters > 0 &&
         e.letter_cost >= static_cast<std::int64_t>(implausible_letter_bits) *
                              detect_cost_scale * e.letters;
}

std::int32_t marks_of(const Evidence& e) {
  return e.marks + e.odd_case;
}

bool is_implausible(const Evidence& e) {
  return e.marks > 0 || e.odd_case > 0 || letters_implausible(e);
}

namespace {

// The words of text, as runs of characters between white space.
std::vector<std::u16string_view> words_of(const Text& text) {
  std::vector<std::u16string_view> words;
  const std::u16string_view all(text);
  std::size_t i = 0;
  while (i < all.size()) {
    while (i < all.size() && is_space(all[i]))
      ++i;
    std::size_t j = i;
    while (j < all.size() && !is_space(all[j]))
      ++j;
    if (j > i)
      words.push_back(all.substr(i, j - i));
    i = j;
  }
  return words;
}

// The marks and odd case of the words of repaired that stands does not
// hold: what the repair made, as against what it left as it was.
std::int32_t marks_made(const Text& stands, const Text& repaired) {
  std::vector<std::u16string_view> held = words_of(stands);
  std::sort(held.begin(), held.end());
  std::int32_t made = 0;
  for (std::u16string_view w : words_of(repaired)) {
    if (!std::binary_search(held.begin(), held.end(), w))
      made += marks_of(weigh_evidence(Text(w)));
  }
  return made;
}

}  // namespace

Proof prove_repair(const Text& stands, const Text& repaired) {
  const Evidence s = weigh_evidence(stands);
  const Evidence r = weigh_evidence(repaired);
  const std::int32_t marks_before = marks_of(s);
  const std::int32_t marks_after = marks_of(r);
  if (marks_after > marks_before)
    return Proof::none;
  // The marks of the original (a typo, an acronym in mixed case) come back
  // with it; many more are garbage the repair made of its own.
  if (marks_made(stands, repaired) >
      std::max(made_marks_allowed,
               (marks_before - marks_after) / made_marks_share))
    return Proof::none;
  // Rare characters the text as it stands lacks: a repair that brings them
  // in must take as many marks or rare characters out.
  std::bitset<0x10000> held;
  for (char16_t c : stands)
    held.set(c);
  std::int32_t fresh = 0;
  for (char16_t c : repaired)
    fresh += is_rare(c) && !held.test(c) ? 1 : 0;
  const std::int32_t removed =
      marks_before - marks_after + std::max(0, s.rare - r.rare);
  if (fresh > removed)
    return Proof::none;
  if (removed > 0)
    return Proof::marks;
  // Letters changed in case only are no repair.
  std::size_t changed = 0;
  if (stands.size() != repaired.size()) {
    changed = std::max(stands.size(), repaired.size()) -
              std::min(stands.size(), repaired.size());
  } else {
    for (std::size_t i = 0; i < stands.size(); ++i)
      changed += small_letter(stands[i]) != small_letter(repaired[i]) ? 1 : 0;
  }
  return changed >= changed_letters ? Proof::letters : Proof::none;
}

namespace {

bool has_multibyte_form(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char b) { return (b & 0x80) != 0; });
}

// The end of a chain, for comparing chains.
struct Chain {
  Repair repair;
  Score score;
  const Text* start = nullptr;  // the reading the chain starts from
  Text end;
  bool found = false;
};

bool is_russian_capital(char16_t c) {
  return (c >= 0x0410 && c <= 0x042F) || c == 0x0401;
}

bool is_russian_small(char16_t c) {
  return (c >= 0x0430 && c <= 0x044F) || c == 0x0451;
}

// Whether b[i] starts a word of small letters with a capital where a holds
// a character that is no capital, the word going on in capitals: a, a text
// in capitals, is then small letters garbled whose capitals came out as a
// small letter, another Cyrillic letter or a rare sign before the rest of
// the word. Clean text in capitals has none of these: a common sign before
// a word (an opening quote) does not count, nor a sign before a short run
// of capitals such as a unit after a degree sign.
bool capital_restored(const Text& a, const Text& b, std::size_t i) {
  constexpr std::size_t word_goes_on = 2;
  if (i + word_goes_on >= b.size() || !is_russian_capital(b[i]) ||
      is_russian_capital(a[i]))
    return false;
  for (std::size_t j = i + 1; j <= i + word_goes_on; ++j) {
    if (!is_russian_small(b[j]) || !is_russian_capital(a[j]))
      return false;
  }
  const int k = letter_class(a[i]);
  return k < detect_space || k == detect_other_cyrillic ||
         pick_cost(a[i]) >= rare_sign_bits * detect_cost_scale;
}

// Whether b is a mostly in other case: many letters that differ only in
// case, and few other differences beside them, none of which gives back a
// capital that a's capitals had lost.
bool mostly_case_changes(const Text& a, const Text& b) {
  if (a.size() != b.size())
    return false;
  std::size_t case_only = 0;
  std::size_t other = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i])
      continue;
    if (small_letter(a[i]) == small_letter(b[i]))
      ++case_only;
    else if (capital_restored(a, b, i))
      return false;
    else
      ++other;
  }
  return case_only >= case_changes && other * 10 <= case_only;
}

// The single-byte codings, commoner first as among the candidates: the
// steps a chain is made of. Of two ends that cost the same the first found
// stays.
class SingleByteCodings {
 public:
  SingleByteCodings() {
    for (int n : candidate_codings()) {
      if (codings[n].family == Family::single_byte)
        members[count++] = n;
    }
  }
  const int* begin() const { return members.data(); }
  const int* end() const { return members.data() + count; }

 private:
  std::array<int, coding_count> members{};
  std::size_t count = 0;
};

class Search {
 public:
  // Ends that cost more than most_bits can never pass the gain the search
  // asks for in the end: they are not weighed.
  Search(Transcoder& coder, double most_bits)
      : transcoder(coder), most(most_bits) {}

  // Tries every chain from reading r; keeps in best the cheapest end that
  // the evidence proves against r.
  void from(const Reading& r, Chain* best);

 private:
  // Encodes text in coding n; false if that loses a character.
  bool encode(int n, const Text& text, std::string* bytes);
  // Reads bytes as UTF-8; false if they are not well formed UTF-8 with at
  // least one multi-byte form.
  bool read_utf8(std::string_view bytes, Text* text);
  // Reads bytes in single-byte coding n; false if a byte stands for nothing.
  bool read_single(int n, std::string_view bytes, Text* text);
  void offer(const Repair& repair, const Text& end, Chain* best);

  Transcoder& transcoder;
  const SingleByteCodings single_byte_codings;
  const Text* start = nullptr;  // the text of the reading searched from
  const double most;
};

bool Search::encode(int n, const Text& text, std::string* bytes) {
  bool lossless = false;
  return transcoder.encode(n, text, bytes, &lossless) == 0 && lossless;
}

bool Search::read_utf8(std::string_view bytes, Text* text) {
  // The window may have cut the last form of the garbled text, and so the
  // last form of what it stood for.
  if (!has_multibyte_form(bytes) || ill_formed_utf8(bytes, true) != 0)
    return false;
  DecodeFaults faults;
  return transcoder.decode(utf8_coding, bytes, text, &faults) == 0 &&
         faults.skipped == 0;
}

bool Search::read_single(int n, std::string_view bytes, Text* text) {
  DecodeFaults faults;
  return transcoder.decode(n, bytes, text, &faults) == 0 &&
         faults.unmapped == 0;
}

void Search::offer(const Repair& repair, const Text& end, Chain* best) {
  // Scoring stops once the end costs too much to be kept: a score cut
  // short costs more than its limit, and one kept is whole.
  const double limit = best->found ? std::min(most, best->score.bits) : most;
  Score score = score_text(end, limit);
  if (score.bits <= most && (!best->found || score.bits < best->score.bits) &&
      prove_repair(*start, end) != Proof::none) {
    best->repair = repair;
    best->score = score;
    best->start = start;
    best->end = end;
    best->found = true;
  }
}

void Search::from(const Reading& reading, Chain* best) {
  const int source = reading.coding;
  start = &reading.text;
  std::string once;
  std::string twice;
  Text read;
  Text reread;
  for (int y : single_byte_codings) {
    // A first step that gives the bytes back is no conversion: what follows
    // it is only another reading of the file.
    if (y == source || !encode(y, reading.text, &once) || once == reading.bytes)
      continue;
    Repair r;
    r.source = source;
    r.translations[0] = translation(source, y);
    // UTF-8 read as coding y: saving the reading in y gives the UTF-8 back.
    if (read_utf8(once, &read)) {
      r.steps = 1;
      offer(r, read, best);
      // UTF-8 read as y, saved as UTF-8, and that read as y2 in turn.
      for (int y2 : single_byte_codings) {
        if (encode(y2, read, &twice) && read_utf8(twice, &reread)) {
          r.steps = 2;
          r.translations[1] = translation(utf8_coding, y2);
          offer(r, reread, best);
        }
      }
    }
    // Coding z read as y: the bytes of the reading in y are z's.
    for (int z : single_byte_codings) {
      if (z != y && read_single(z, once, &read)) {
        r.steps = 2;
        r.translations[1] = translation(z, utf8_coding);
        offer(r, read, best);
      }
    }
  }
}

}  // namespace

bool looks_garbled(const Reading& reading) {
  return is_implausible(weigh_evidence(reading.text));
}

Repair find_repair(Transcoder& transcoder, const Evaluation& evaluation) {
  if (evaluation.readings.empty())
    return Repair{};
  const Reading& stands = evaluation.readings[0];
  const double as_they_stand = stands.bits();
  // Garbling is a claim about the text as it stands, the best reading.
  if (!looks_garbled(stands))
    return Repair{};
  Chain best;
  std::size_t searched = 0;
  const Text* searched_texts[searched_readings] = {};
  for (const Reading& r : evaluation.readings) {
    if (searched == searched_readings)
      break;
    if (r.structure_bits > 0)
      continue;
    if (std::find_if(searched_texts, searched_texts + searched,
                     [&](const Text* t) { return *t == r.text; }) !=
        searched_texts + searched)
      continue;
    searched_texts[searched++] = &r.text;
    if (!looks_garbled(r))
      continue;
    // The least gain a chain's end must show over the text as it stands:
    // the share and the fewest bits, less what removing marks stands for.
    const double least_gain =
        as_they_stand * required_share +
        *std::min_element(std::begin(required_bits), std::end(required_bits)) -
        removed_mark_bits;
    Search search(transcoder, as_they_stand - least_gain);
    search.from(r, &best);
  }
  if (!best.found)
    return Repair{};
  // A text in capitals reads in some coding as the same text in small
  // letters garbled, byte for byte: a repair that mostly changes the case of
  // a reading whose case is sound is no repair.
  for (const Reading& r : evaluation.readings) {
    if (r.score.odd_case == 0 && mostly_case_changes(r.text, best.end))
      return Repair{};
  }
  // The chain may start from another reading than the best: its end must
  // beat the best one on the evidence too.
  const Proof from_start = prove_repair(*best.start, best.end);
  const Proof from_best = stands.text == *best.start
                              ? from_start
                              : prove_repair(stands.text, best.end);
  if (from_best == Proof::none)
    return Repair{};
  double need =
      as_they_stand * required_share + required_bits[best.repair.steps - 1];
  if (from_start == Proof::letters || from_best == Proof::letters) {
    need += letters_only_bits;
  } else {
    const std::int32_t left = marks_of(weigh_evidence(best.end));
    if (left < marks_of(weigh_evidence(*best.start)) &&
        left < marks_of(weigh_evidence(stands.text)))
      need -= removed_mark_bits;
  }
  Reading repaired;
  repaired.score = best.score;
  if (!reads_as_russian(repaired) || best.score.bits > as_they_stand - need)
    return Repair{};
  return best.repair;
}

}  // namespace qirva::detect
