#include "archive/plan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "detect/model.h"
#include "detect/tuning.h"
#include "registry/registry.h"

namespace qirva::archive {

using detect::DecodeFaults;
using detect::Text;
using detect::Transcoder;

bool reads_ascii_as_itself(int coding) {
  return codings[coding].family == Family::single_byte ||
         codings[coding].family == Family::utf8;
}

Need need_of(const detect::Verdict& verdict, const Target& to,
             std::int64_t size) {
  if (size == 0)
    return Need::empty;
  switch (verdict.kind) {
    case detect::Verdict::unknown:
      return Need::unknown;
    case detect::Verdict::ascii:
      return reads_ascii_as_itself(to.coding) ? Need::ascii : Need::convert;
    case detect::Verdict::placed:
      break;
    case detect::Verdict::mixed:
      for (const detect::Part& part : verdict.parts) {
        if (!part.verdict.unclear.empty())
          return Need::unclear;
      }
      return Need::convert;
  }
  if (!verdict.unclear.empty())
    return Need::unclear;
  if (verdict.repair.steps > 0)
    return Need::convert;
  if (verdict.coding == to.coding)
    return Need::already;
  for (int n : verdict.same) {
    if (n == to.coding)
      return Need::already;
  }
  return Need::convert;
}

namespace {

// A word of a seven-bit text reads as English when it has this many letters
// at least in both readings, and its Latin reading costs this many bits
// less than its Cyrillic one. Measured on the archive benchmark: a smaller
// margin, or shorter words, leave clean files whose Russian words read
// about as well as English ("poveltela", "terminala"), and still let
// through files whose Latin is a letter or two (a key name, "F2"), which
// no reading of the bytes can tell from Russian.
constexpr std::size_t latin_word_letters = 3;
constexpr double latin_word_bits = 10;

// One step of a repair chain: bytes read in one coding, their text written
// in another.
struct Step {
  int source;
  int result;
};

std::vector<Step> steps_of(const detect::Verdict& verdict) {
  std::vector<Step> steps;
  for (int i = 0; i < verdict.repair.steps; ++i) {
    const std::string& t = verdict.repair.translations[i];
    steps.push_back({coding_number(t[0]), coding_number(t[1])});
  }
  return steps;
}

// The passes of one file's conversion, each checked as it is made; the
// first that fails says why in the Made.
class Maker {
 public:
  Maker(Transcoder& transcoder, Made& made)
      : transcoder_(transcoder), made_(made) {}

  // Reads bytes in coding n into *text. False, with the reason, when a byte
  // stands for no character.
  bool decode(int n, std::string_view bytes, Text* text) {
    DecodeFaults faults;
    if (transcoder_.decode(n, bytes, text, &faults) != 0)
      return fail(Made::no_memory);
    if (faults.skipped + faults.unmapped > 0) {
      made_.unread_bytes = faults.skipped + faults.unmapped;
      made_.unread_in = n;
      return fail(Made::unread);
    }
    return true;
  }

  // Writes text in coding n, in the mode, into *bytes. False, with the
  // characters coding n lacks, when it lacks any.
  bool encode(int n, const Text& text, std::string* bytes,
              std::int32_t mode = mode_none) {
    bool lossless = false;
    if (transcoder_.encode(n, text, bytes, &lossless, mode) != 0)
      return fail(Made::no_memory);
    if (!lossless) {
      for (const auto& entry : unconverted_chars)
        made_.lost_characters.push_back(entry.first);
      made_.lost_in = n;
      return fail(Made::lost);
    }
    return true;
  }

  bool fail(Made::Status status) {
    made_.status = status;
    return false;
  }

 private:
  Transcoder& transcoder_;
  Made& made_;
};

}  // namespace

// The first word of bytes, in a seven-bit coding, that reads clearly better
// as an English word in Latin letters than its reading in the coding reads
// as Russian; empty when there is none. Such a coding writes Latin letters
// and Cyrillic ones alike, so a Latin word in a text it holds (a name, a
// command) is read back as Cyrillic, and no check of the bytes can tell.
std::string latin_word(Transcoder& transcoder, std::string_view bytes,
                       int coding) {
  // What the seven-bit codings write letters with: Latin letters, and the
  // signs of their forms ("<shch>", "``", the letters of KOI-7 at "@[\\]^_"
  // and "`{|}~"), so that a word is cut as the coding reads it.
  auto is_letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != '\0' && std::strchr("@[\\]^_`{|}~<>'", c) != nullptr);
  };
  Text as_latin;
  Text as_russian;
  DecodeFaults faults;
  for (std::size_t i = 0; i < bytes.size();) {
    if (!is_letter(bytes[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < bytes.size() && is_letter(bytes[end]))
      ++end;
    const std::string_view word = bytes.substr(i, end - i);
    i = end;
    if (word.size() < latin_word_letters)
      continue;
    as_latin.assign(word.begin(), word.end());
    if (transcoder.decode(coding, word, &as_russian, &faults) != 0 ||
        as_russian.size() < latin_word_letters)
      continue;
    if (detect::latin_text_bits(as_latin) + latin_word_bits <
        detect::score_text(as_russian).bits)
      return std::string(word);
  }
  return {};
}

int source_bytes_of(Transcoder& transcoder, const Text& text,
                    const detect::Verdict& verdict, std::string* bytes) {
  const std::vector<Step> steps = steps_of(verdict);
  const int source = steps.empty() ? verdict.coding : steps.front().source;
  Text back = text;
  for (std::size_t i = steps.size(); i-- > 0;) {
    const int read_as =
        i + 1 < steps.size() ? steps[i + 1].source : coding_number('1');
    bool lossless = false;
    DecodeFaults faults;
    if (int err = transcoder.encode(read_as, back, bytes, &lossless); err != 0)
      return err;
    if (!lossless)
      return EILSEQ;
    if (int err = transcoder.decode(steps[i].result, *bytes, &back, &faults);
        err != 0)
      return err;
    if (faults.skipped + faults.unmapped > 0)
      return EILSEQ;
  }
  bool lossless = false;
  if (int err = transcoder.encode(source, back, bytes, &lossless); err != 0)
    return err;
  return lossless ? 0 : EILSEQ;
}

Made make_conversion(Transcoder& transcoder, std::string_view bytes,
                     const detect::Verdict& verdict, const Target& to) {
  Made made;
  Maker maker(transcoder, made);
  const std::vector<Step> steps = steps_of(verdict);
  const int source = steps.empty() ? verdict.coding : steps.front().source;
  // The coding the bytes step i writes are read in: the next step's
  // source, and after the last step UTF-8, in which a chain gives the
  // original text.
  auto read_as = [&steps](std::size_t i) {
    return i + 1 < steps.size() ? steps[i + 1].source : coding_number('1');
  };

  // The bytes in the coding the text was written in: a file that mixes
  // codings shows there. After a chain of one step the text is in UTF-8,
  // whose structure tells another coding apart already.
  auto in_one_coding = [&made](std::string_view held, int coding) {
    made.other = find_other_coding(held, coding);
    if (made.other.found)
      made.status = Made::mixed;
    return !made.other.found;
  };
  if (steps.empty() && !in_one_coding(bytes, source))
    return made;
  if (seven_bit_spelling(source) != nullptr &&
      !(made.latin_word = latin_word(transcoder, bytes, source)).empty()) {
    made.status = Made::latin;
    return made;
  }
  Text text;
  std::string passed;
  if (!maker.decode(source, bytes, &text))
    return made;
  // The codings the verdict found to read the file as the same text did so
  // on the part it read: one that reads the whole file as a text of other
  // words, at a cost that comes close to the chosen reading's, leaves the
  // choice open; one that differs only in signs changes no word.
  if (steps.empty()) {
    for (int n : verdict.same) {
      Text other;
      DecodeFaults faults;
      if (transcoder.decode(n, bytes, &other, &faults) != 0) {
        made.status = Made::no_memory;
        return made;
      }
      if (!detect::differ_in_letters(other, text))
        continue;
      const double other_bits =
          detect::score_text(other).bits +
          detect::fault_bits *
              static_cast<double>(faults.skipped + faults.unmapped);
      if (detect::reads_close(text, detect::score_text(text).bits, other,
                              other_bits)) {
        made.status = Made::unclear;
        made.unclear_of = source;
        made.unclear_with = n;
        return made;
      }
    }
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!maker.encode(steps[i].result, text, &passed))
      return made;
    if (i + 2 == steps.size() && !in_one_coding(passed, read_as(i)))
      return made;
    if (!maker.decode(read_as(i), passed, &text))
      return made;
  }

  // The text through the chain the other way must give the source's bytes:
  // otherwise some byte was read as a character that does not write it
  // again (a lenient or cut form, a distinction a seven-bit coding loses).
  if (int err = source_bytes_of(transcoder, text, verdict, &passed); err != 0) {
    made.status = err == ENOMEM ? Made::no_memory : Made::not_same;
    return made;
  }
  if (passed != bytes) {
    made.status = Made::not_same;
    return made;
  }

  if (!maker.encode(to.coding, text, &made.result, to.mode))
    return made;
  made.text = text;
  // What the result must read back as: the text, with what modes s and u
  // wrote for the characters the target lacks (their substitution texts,
  // their escapes) in their places.
  Text expected = text;
  if (to.mode != mode_none) {
    std::map<std::int32_t, const char*> texts;
    texts.swap(substitutions);  // filled by the encode in mode s
    std::string plain;
    bool lossless = false;
    if (transcoder.encode(to.coding, text, &plain, &lossless) != 0) {
      made.status = Made::no_memory;
      return made;
    }
    for (const auto& entry : unconverted_chars)
      made.substituted.push_back(entry.first);
    expected.clear();
    for (char16_t c : text) {
      if (!std::binary_search(made.substituted.begin(), made.substituted.end(),
                              static_cast<std::int32_t>(c))) {
        expected.push_back(c);
        continue;
      }
      char escape[sizeof "[U+FFFF]"];
      std::snprintf(escape, sizeof escape, "[U+%04X]",
                    static_cast<unsigned>(c));
      auto found = texts.find(c);
      const char* written =
          to.mode == mode_s && found != texts.end() ? found->second : escape;
      for (; *written != '\0'; ++written)
        expected.push_back(static_cast<unsigned char>(*written));
    }
  }
  Text read_back;
  if (!maker.decode(to.coding, made.result, &read_back))
    return made;
  if (read_back != expected)
    made.status = Made::not_read_back;
  return made;
}

Made make_mixed_conversion(Transcoder& transcoder, std::string_view bytes,
                           const detect::Verdict& verdict, const Target& to) {
  Made made;
  for (const detect::Part& part : verdict.parts) {
    const auto offset = static_cast<std::size_t>(part.offset);
    const auto length = static_cast<std::size_t>(part.length);
    if (offset + length > bytes.size()) {
      made.status = Made::not_same;
      return made;
    }
    Made piece = make_conversion(transcoder, bytes.substr(offset, length),
                                 part.verdict, to);
    if (piece.status != Made::exact) {
      piece.first_line = part.first_line;
      piece.last_line = part.last_line;
      if (piece.status == Made::mixed) {
        piece.other.first_line += static_cast<std::size_t>(part.first_line - 1);
        piece.other.last_line += static_cast<std::size_t>(part.first_line - 1);
      }
      return piece;
    }
    made.result += piece.result;
    made.text += piece.text;
    made.substituted.insert(made.substituted.end(), piece.substituted.begin(),
                            piece.substituted.end());
  }
  std::sort(made.substituted.begin(), made.substituted.end());
  made.substituted.erase(
      std::unique(made.substituted.begin(), made.substituted.end()),
      made.substituted.end());
  return made;
}

std::vector<std::string> undo_translations(const detect::Verdict& verdict,
                                           const Target& to) {
  const std::vector<Step> steps = steps_of(verdict);
  const char target = coding_letter(to.coding);
  std::vector<std::string> undo;
  if (steps.empty()) {
    undo.push_back({target, coding_letter(verdict.coding)});
    return undo;
  }
  if (to.coding != coding_number('1'))
    undo.push_back({target, '1'});
  for (std::size_t i = steps.size(); i-- > 0;)
    undo.push_back(
        {coding_letter(steps[i].result), coding_letter(steps[i].source)});
  return undo;
}

}  // namespace qirva::archive
