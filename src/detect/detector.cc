#include "detect/detector.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "detect/detect_stats.h"
#include "detect/engine.h"
#include "detect/model.h"
#include "detect/parts.h"
#include "detect/quick.h"
#include "detect/scan.h"
#include "detect/tuning.h"
#include "platform/platform.h"
#include "registry/registry.h"

namespace qirva::detect {

namespace {

// How many readings of other texts -v lists after the chosen one.
constexpr int shown_runners_up = 4;
// The signs that stand for letters in KOI-7 (and the grave accent of GOST's
// transliteration): inside a word, they are not English.
constexpr std::string_view koi7_signs = "@[\\]^_`";

// The seven-bit codings are those with a seven-bit spelling.
bool is_seven_bit_coding(int n) {
  return seven_bit_spelling(n) != nullptr;
}

// Whether coding n reads the bytes below 0x80 as ASCII: then two such
// codings read the seven-bit runs a digest leaves out alike.
bool reads_ascii_as_itself(int n) {
  return codings[n].family == Family::utf8 ||
         codings[n].family == Family::single_byte;
}

Ranked ranked(const Reading& r) {
  return {r.coding, r.bits(), r.score.bits_per_character()};
}

bool same_text(const Reading& a, const Reading& b) {
  return a.text == b.text && a.bits() == b.bits();
}

// The index of the first reading after the best whose text differs from it.
std::size_t first_other(const Evaluation& e) {
  std::size_t i = 1;
  while (i < e.readings.size() && same_text(e.readings[i], e.readings[0]))
    ++i;
  return i;
}

// Whether codings a and b, which read a prefix of the digest as the same
// text, read rest, the bytes after it, alike too. Known for two single-byte
// codings from their tables, and for two that read ASCII as itself when rest
// is printable ASCII; otherwise not known, and false.
bool read_alike(int a, int b, std::string_view rest) {
  bool high[128] = {};
  bool control = false;
  for (char c : rest) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80)
      high[u - 0x80] = true;
    else if (!is_printable_ascii(u))
      control = true;
  }
  if (codings[a].family == Family::single_byte &&
      codings[b].family == Family::single_byte) {
    const CodeTable& ta = *codings[a].table;
    const CodeTable& tb = *codings[b].table;
    for (std::size_t i = 0; i < 128; ++i) {
      if (high[i] && ta[i] != tb[i])
        return false;
    }
    return true;
  }
  return reads_ascii_as_itself(a) && reads_ascii_as_itself(b) && !control &&
         std::none_of(std::begin(high), std::end(high),
                      [](bool h) { return h; });
}

// Whether the best reading of e is clearly ahead of every reading of
// another text.
bool clear(const Evaluation& e) {
  const std::size_t other = first_other(e);
  return other >= e.readings.size() ||
         e.readings[other].bits() - e.readings[0].bits() >= clear_bits;
}

// Reads the digest with every candidate. Returns 0, or the errno value of
// the failure of the in-memory files when there are no readings (EIO when
// the failure had none).
int evaluate_digest(Transcoder& transcoder, const Digest& digest,
                    Evaluation* out) {
  const std::string_view bytes(digest.bytes);
  Evaluation e;
  for (std::size_t size : window_sizes) {
    const bool all = bytes.size() <= size;
    e = evaluate(transcoder, bytes.substr(0, size), digest.to_end && all,
                 digest.from_start);
    if (e.readings.empty())
      return e.error != 0 ? e.error : EIO;
    if (all)
      break;
    const std::size_t other = first_other(e);
    bool alike = true;
    for (std::size_t i = 1; i < other && alike; ++i)
      alike = read_alike(e.readings[0].coding, e.readings[i].coding,
                         bytes.substr(size));
    if (alike && clear(e))
      break;
  }
  *out = std::move(e);
  return 0;
}

// Fills what the verdict says of its coding: the codings that read the same
// (over all of the part read: where the digest left seven-bit runs out, only
// codings that read those as ASCII), the runners-up, and the doubt.
void fill(const Evaluation& e, const Reading& best, const Digest& digest,
          Verdict* verdict) {
  verdict->coding = best.coding;
  verdict->chosen = ranked(best);
  verdict->same.clear();
  verdict->next.clear();
  for (const Reading& r : e.readings) {
    if (r.coding == best.coding)
      continue;
    if (same_text(r, best) &&
        (digest.all || (reads_ascii_as_itself(r.coding) &&
                        reads_ascii_as_itself(best.coding))))
      verdict->same.push_back(r.coding);
    else if (static_cast<int>(verdict->next.size()) < shown_runners_up)
      verdict->next.push_back(ranked(r));
  }
  weigh_doubt(e, best, nullptr, verdict);
}

// Whether reading r holds enough characters from U+0080 on for a claim of
// garbling: a wrong conversion of Russian text garbles its letters, and a
// few signs among English words (a copyright sign, a dash) are no such
// letters, however cheaply a chain turns them into some.
bool could_be_garbled(const Reading& r) {
  std::int32_t wide = 0;
  std::int32_t ascii_letters = 0;
  for (char16_t c : r.text) {
    if (c >= 0x80)
      ++wide;
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      ++ascii_letters;
  }
  return wide * garbled_share >= wide + ascii_letters;
}

// Decides on a digest that holds more than seven-bit text.
void decide(Transcoder& transcoder, const Evaluation& e, const Digest& digest,
            Verdict* verdict) {
  const Reading& best = e.readings[0];
  if (could_be_garbled(best) &&
      (looks_garbled(best) || !reads_as_russian(best))) {
    Repair repair = find_repair(transcoder, e);
    if (repair.steps > 0) {
      for (const Reading& r : e.readings) {
        if (r.coding == repair.source) {
          fill(e, r, digest, verdict);
          break;
        }
      }
      verdict->kind = Verdict::placed;
      verdict->repair = repair;
      // What a repair's chain gives is judged by its own rule.
      verdict->unclear.clear();
      return;
    }
  }
  // The Unicode forms read every language alike: text in one of them is
  // placed by its structure, whether or not it holds a Russian letter, and
  // well-formed UTF-8 rather than a cheaper reading that is no Russian text.
  const Reading* chosen = &best;
  if (!reads_as_russian(best)) {
    for (const Reading& r : e.readings) {
      if (r.coding == utf8_coding && placed_by_structure(r))
        chosen = &r;
    }
  }
  fill(e, *chosen, digest, verdict);
  bool fits = reads_as_russian(*chosen) || placed_by_structure(*chosen) ||
              (codings[chosen->coding].unicode && reads_as_text(*chosen));
  verdict->kind = fits ? Verdict::placed : Verdict::unknown;
  // The structure placed it over cheaper readings that are no Russian
  // text: what they cost is no doubt about it.
  if (!fits || chosen != &best) {
    verdict->unclear.clear();
    verdict->margin = 0;
  }
}

// The cost of the UTF-8 reading of all-ASCII bytes as Latin text, with what
// English does not write: bracket forms, signs inside words.
double latin_bits(const Reading& r) {
  return latin_text_bits(r.text) +
         foreign_form_bits * (count_bracket_forms(r.bytes) +
                              count_after_letters(r.bytes, koi7_signs));
}

// Places seven-bit text in a seven-bit coding when one reads it as Russian
// clearly better than it reads as Latin text, and as plain ASCII otherwise;
// returns false for plain ASCII.
bool place_seven_bit(const Evaluation& e, const Digest& digest,
                     Verdict* verdict) {
  const Reading* latin = nullptr;
  for (const Reading& r : e.readings) {
    if (r.coding == utf8_coding)
      latin = &r;
  }
  const double as_latin = latin != nullptr ? latin_bits(*latin) : 0;
  // How far the best seven-bit reading falls short of being placed.
  double shortfall = std::numeric_limits<double>::infinity();
  int short_of = -1;
  for (const Reading& r : e.readings) {
    if (!is_seven_bit_coding(r.coding) || !reads_as_russian(r) ||
        r.score.bits_per_character() >= seven_bit_ceiling)
      continue;
    const double gain = seven_bit_gain(as_latin, r);
    if (gain > 0) {
      fill(e, r, digest, verdict);
      verdict->kind = Verdict::placed;
      // The Latin reading is one of another text too, at the cost the rule
      // gives it.
      const Ranked as_ascii{utf8_coding, r.bits() + gain, 0};
      weigh_doubt(e, r, &as_ascii, verdict);
      return true;
    }
    if (-gain < shortfall) {
      shortfall = -gain;
      short_of = r.coding;
    }
  }
  if (latin != nullptr)
    fill(e, *latin, digest, verdict);
  verdict->kind = Verdict::ascii;
  verdict->unclear.clear();
  verdict->margin = 0;
  if (short_of >= 0) {
    verdict->margin = shortfall;
    if (shortfall < unclear_bits)
      verdict->unclear.push_back(short_of);
  }
  return false;
}

// The bytes of a run that judging it reads: enough lines for any verdict;
// and of either side where two runs meet.
constexpr std::size_t judged_bytes = 1 << 20;
constexpr std::int64_t boundary_bytes = 16 << 10;
constexpr std::int64_t least_boundary_bytes = 1 << 10;

// Whether a part's verdict reads its bytes as its reader does.
bool reads_as_reader(const Verdict& v, const Reader& reader,
                     std::string_view bytes) {
  if (v.coding == reader.coding && same_repair(v.repair, reader.repair))
    return true;
  if (!has_lines(v.coding))
    return false;
  const Reader as_placed{v.coding, v.repair};
  return read_with(as_placed, bytes).text == read_with(reader, bytes).text;
}

// Whether some line of bytes that holds bytes from 0x80 on reads as another
// text, and at a cost lower by more than by_bits, with reader other than with
// reader own.
bool has_line_read_better(std::string_view bytes, const Reader& own,
                          const Reader& other, double by_bits = 0) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    const std::string_view line = bytes.substr(at, end - at);
    at = end;
    if (std::none_of(line.begin(), line.end(), [](char c) {
          return is_high_byte(static_cast<unsigned char>(c));
        }))
      continue;
    const Reading mine = read_with(own, line);
    const Reading theirs = read_with(other, line, mine.bits());
    if (theirs.bits() + by_bits < mine.bits() && theirs.text != mine.text)
      return true;
  }
  return false;
}

bool same_reading(const Verdict& a, const Verdict& b) {
  return a.kind == b.kind && a.coding == b.coding &&
         same_repair(a.repair, b.repair);
}

// Whether a file's verdict leaves room for parts in other codings: bytes in
// a coding with lines, or bytes no coding reads, but not data, which is
// full of control bytes.
bool may_have_parts(const Verdict& v, std::string_view window) {
  if (v.kind == Verdict::placed &&
      !has_lines(v.repair.steps > 0 ? v.repair.source : v.coding))
    return false;
  std::size_t controls = 0;
  for (char c : window)
    controls += is_control_byte(static_cast<unsigned char>(c)) ? 1 : 0;
  return controls * control_share <= window.size();
}

// What find_parts works on when the verdict leaves room for parts: a
// regular file read again from its start, or a stream read whole already.
int look_for_parts(Transcoder& transcoder, int fd, const Scanner& scan,
                   Verdict* verdict) {
  if (!may_have_parts(*verdict, scan.window()))
    return 0;
  const platform::FileId file = platform::file_id(fd);
  if (file.regular)
    return find_parts(transcoder, FileBytes(fd, file.size), verdict);
  if (scan.whole())
    return find_parts(transcoder, FileBytes(scan.window()), verdict);
  return 0;
}

}  // namespace

int place_part(Transcoder& transcoder, std::string_view bytes,
               std::int64_t offset, bool to_end, Verdict* verdict) {
  *verdict = Verdict{};
  constexpr std::size_t window_size = window_sizes[std::size(window_sizes) - 1];
  Gatherer gatherer([](unsigned char b) { return !is_printable_ascii(b); },
                    window_size);
  gatherer.add(bytes);
  if (to_end)
    gatherer.finish();
  Digest digest = gatherer.digest();
  digest.from_start = digest.from_start && offset == 0;
  Evaluation e;
  if (int err = evaluate_digest(transcoder, digest, &e); err != 0)
    return err;
  decide(transcoder, e, digest, verdict);
  return 0;
}

namespace {

// The parts of a file from its runs: runs that do not read apart from a
// neighbour joined, each placed, neighbours placed alike joined. Empty
// when fewer than two parts stay or some part is not placed. A part whose
// placement found a repair that no reader has puts it in *missed.
int parts_of(Transcoder& transcoder, const FileBytes& file,
             const std::vector<Reader>& readers, const std::vector<Run>& runs,
             std::vector<Part>* out, std::vector<Repair>* missed) {
  out->clear();
  auto reader_of = [&readers](const Run& run) -> const Reader& {
    return readers[static_cast<std::size_t>(run.reader)];
  };
  // The bytes of a run that judging it reads.
  auto judged = [&file](const Run& run, std::string* bytes) {
    return file.read(run.offset,
                     static_cast<std::size_t>(
                         std::min<std::int64_t>(run.length, judged_bytes)),
                     bytes);
  };
  // A run that does not read clearly apart from a neighbour is text in the
  // neighbour's coding and joins it; when neither reads apart from the
  // other, the shorter joins the longer. Each join is judged again against
  // the run before, so that memory holds two runs' bytes at a time.
  // Where two runs meet, the lines of each nearest the other are judged:
  // the end of the one before, the start of the one after.
  auto end_of = [&file](const Run& run, std::int64_t most, std::string* bytes) {
    const std::int64_t size = std::min(run.length, most);
    if (int err = file.read(run.offset + run.length - size,
                            static_cast<std::size_t>(size), bytes);
        err != 0)
      return err;
    if (size < run.length) {
      const std::size_t line = bytes->find('\n');
      bytes->erase(0, line == std::string::npos ? 0 : line + 1);
    }
    return 0;
  };
  auto start_of = [&file](const Run& run, std::string* bytes) {
    const std::int64_t size =
        std::min<std::int64_t>(run.length, boundary_bytes);
    if (int err = file.read(run.offset, static_cast<std::size_t>(size), bytes);
        err != 0)
      return err;
    if (size < run.length) {
      const std::size_t line = bytes->rfind('\n');
      if (line != std::string::npos)
        bytes->resize(line + 1);
    }
    return 0;
  };
  std::vector<Run> kept;
  std::string last;
  std::string next;
  for (const Run& run : runs) {
    if (int err = start_of(run, &next); err != 0)
      return err;
    kept.push_back(run);
    while (kept.size() >= 2) {
      Run& a = kept[kept.size() - 2];
      Run& b = kept.back();
      if (a.reader != b.reader) {
        // As much of the end of the run before as the run after has, so that
        // a short run costs little to judge.
        const std::int64_t most =
            std::clamp<std::int64_t>(static_cast<std::int64_t>(next.size()),
                                     least_boundary_bytes, boundary_bytes);
        if (int err = end_of(a, most, &last); err != 0)
          return err;
        const bool b_apart = reads_apart(next, reader_of(b), reader_of(a));
        const bool a_apart = reads_apart(last, reader_of(a), reader_of(b));
        if (a_apart && b_apart)
          break;
        if (a_apart || (!b_apart && a.length >= b.length))
          b.reader = a.reader;
        else
          a.reader = b.reader;
      }
      a.last_line = b.last_line;
      a.length = b.offset + b.length - a.offset;
      kept.pop_back();
      // The joined run is judged again against the one before it.
      if (int err = start_of(kept.back(), &next); err != 0)
        return err;
    }
  }
  if (kept.size() < 2)
    return 0;
  std::vector<Part>& parts = *out;
  std::string bytes;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Run& run = kept[i];
    if (int err = judged(run, &bytes); err != 0)
      return err;
    Part part;
    part.first_line = run.first_line;
    part.last_line = run.last_line;
    part.offset = run.offset;
    part.length = run.length;
    const bool to_end = run.offset + run.length == file.size() &&
                        bytes.size() == static_cast<std::size_t>(run.length);
    if (int err =
            place_part(transcoder, bytes, run.offset, to_end, &part.verdict);
        err != 0)
      return err;
    if (part.verdict.kind != Verdict::placed) {
      parts.clear();
      return 0;
    }
    std::vector<int>& unclear = part.verdict.unclear;
    auto doubt = [&unclear](int coding) {
      if (std::find(unclear.begin(), unclear.end(), coding) == unclear.end())
        unclear.push_back(coding);
    };
    // A line that a neighbour's reader reads better, as another text, puts
    // the line where the part ends in doubt: the path kept it only because a
    // part of its own would cost more.
    for (std::size_t j : {i - 1, i + 1}) {
      if (j < kept.size() &&
          has_line_read_better(bytes, reader_of(run), reader_of(kept[j])))
        doubt(reader_of(kept[j]).coding);
    }
    // So does a line that a chain found in the file repairs, clearly: a run
    // that a chain changes in a few capitals alone is joined to its
    // neighbour, as a name in another alphabet is, and converting it as its
    // neighbour leaves it garbled.
    for (const Reader& r : readers) {
      if (r.repair.steps > 0 && !same_repair(r.repair, reader_of(run).repair) &&
          has_line_read_better(bytes, reader_of(run), r, part_bits))
        doubt(r.coding);
    }
    // A part that reads as garbled text and has no repair is no text to
    // convert as it stands.
    if (part.verdict.repair.steps == 0 && has_lines(part.verdict.coding)) {
      const Reading as_placed =
          read_with(Reader{part.verdict.coding, {}}, bytes);
      if (as_placed.bits() >= garbled_character_bits *
                                  static_cast<double>(as_placed.text.size()) &&
          looks_garbled(as_placed))
        doubt(part.verdict.coding);
    }
    if (!reads_as_reader(part.verdict, reader_of(run), bytes)) {
      doubt(reader_of(run).coding);
      const Repair& repair = part.verdict.repair;
      if (repair.steps > 0 &&
          std::none_of(readers.begin(), readers.end(), [&](const Reader& r) {
            return same_repair(r.repair, repair);
          }))
        missed->push_back(repair);
    }
    if (!parts.empty() && same_reading(parts.back().verdict, part.verdict)) {
      Part& previous = parts.back();
      previous.last_line = part.last_line;
      previous.length = part.offset + part.length - previous.offset;
      for (int coding : unclear) {
        std::vector<int>& before = previous.verdict.unclear;
        if (std::find(before.begin(), before.end(), coding) == before.end())
          before.push_back(coding);
      }
      continue;
    }
    parts.push_back(std::move(part));
  }
  if (parts.size() < 2)
    parts.clear();
  return 0;
}

}  // namespace

int find_parts(Transcoder& transcoder, const FileBytes& file,
               Verdict* verdict) {
  std::vector<Repair> known;
  if (verdict->repair.steps > 0)
    known.push_back(verdict->repair);
  std::vector<Part> parts;
  // A part placed with a repair that the path had no reader for is read
  // again with one: its ends were found without it.
  for (int round = 0; round < 2; ++round) {
    std::vector<Reader> readers;
    std::vector<Run> runs;
    if (int err = find_runs(transcoder, file, known, &readers, &runs); err != 0)
      return err;
    if (runs.size() < 2)
      return 0;
    for (const Reader& r : readers) {
      if (r.repair.steps > 0 &&
          std::none_of(known.begin(), known.end(), [&](const Repair& k) {
            return same_repair(k, r.repair);
          }))
        known.push_back(r.repair);
    }
    std::vector<Repair> missed;
    if (int err = parts_of(transcoder, file, readers, runs, &parts, &missed);
        err != 0)
      return err;
    if (missed.empty())
      break;
    known.insert(known.end(), missed.begin(), missed.end());
  }
  if (parts.empty())
    return 0;
  Verdict mixed;
  mixed.kind = Verdict::mixed;
  mixed.coding = parts.front().verdict.coding;
  mixed.parts = std::move(parts);
  *verdict = std::move(mixed);
  return 0;
}

namespace {

bool is_letter(char16_t c) {
  const int k = character_class(c) & ~detect_capital;
  return k < detect_space || k == detect_latin || k == detect_other_cyrillic;
}

bool is_cyrillic_letter(char16_t c) {
  const int k = character_class(c) & ~detect_capital;
  return k < detect_space || k == detect_other_cyrillic;
}

}  // namespace

bool differ_in_letters(const Text& a, const Text& b) {
  if (a.size() != b.size())
    return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && (is_letter(a[i]) || is_letter(b[i])))
      return true;
  }
  return false;
}

bool differ_in_lone_letters(const Text& a, const Text& b, std::size_t most) {
  if (a.size() != b.size())
    return false;
  std::size_t differing = 0;
  auto letter_at = [&](std::size_t i) {
    return i < a.size() && (is_letter(a[i]) || is_letter(b[i]));
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i])
      continue;
    if (++differing > most || letter_at(i - 1) || letter_at(i + 1) ||
        !(is_cyrillic_letter(a[i]) || is_cyrillic_letter(b[i])))
      return false;
  }
  return differing > 0;
}

bool reads_close(const Text& chosen, double chosen_bits, const Text& other,
                 double other_bits) {
  const double gap = other_bits - chosen_bits;
  if (gap < unclear_bits)
    return true;
  // Two readings that differ in a Cyrillic letter or two standing alone, as
  // a word of their own, are told apart by what the model makes of a word
  // that Russian text seldom holds but a text about letters does (a capital
  // yo against a numero sign, a yo in quotes against a Latin letter): no
  // evidence to convert a file on. A letter that changes a word is read
  // with the word, and a sign against a sign (a numero sign before a
  // number) with its neighbours; a letter of another alphabet inside a word,
  // or an odd capital, tells readings apart whatever the model makes of it.
  return gap < few_characters_bits &&
         differ_in_lone_letters(other, chosen, few_characters) &&
         marks_of(weigh_evidence(other)) <= marks_of(weigh_evidence(chosen));
}

double seven_bit_required_bits(int russian_letters) {
  if (russian_letters < seven_bit_min_letters)
    return std::numeric_limits<double>::infinity();
  return std::max(
      seven_bit_long_text_bits,
      seven_bit_short_text_bits - seven_bit_letter_bits * russian_letters);
}

double seven_bit_gain(double as_latin, const Reading& r) {
  return as_latin - r.bits() - seven_bit_required_bits(r.score.russian);
}

bool reads_as_seven_bit_text(std::string_view window) {
  std::size_t controls = 0;
  for (char c : window) {
    auto b = static_cast<unsigned char>(c);
    if (is_high_byte(b))
      return false;
    if (is_control_byte(b))
      ++controls;
  }
  return controls * control_share <= window.size();
}

void weigh_doubt(const Evaluation& e, const Reading& chosen, const Ranked* also,
                 Verdict* verdict) {
  verdict->unclear.clear();
  verdict->margin = 0;
  bool any = false;
  auto weigh = [&](int coding, double bits, bool words_differ,
                   const Text* text) {
    const double gap = bits - chosen.bits();
    if (!any || gap < verdict->margin)
      verdict->margin = gap;
    any = true;
    const bool close =
        text != nullptr ? reads_close(chosen.text, chosen.bits(), *text, bits)
                        : gap < unclear_bits;
    if (close && words_differ &&
        std::find(verdict->unclear.begin(), verdict->unclear.end(), coding) ==
            verdict->unclear.end())
      verdict->unclear.push_back(coding);
  };
  // Well-formed Unicode is no accident of a byte table: a reading in one
  // that the structure places leaves no doubt beside readings it does not.
  const bool by_structure = placed_by_structure(chosen);
  for (const Reading& r : e.readings) {
    if (also != nullptr && reads_ascii_as_itself(r.coding))
      continue;
    if (r.coding != chosen.coding && !same_text(r, chosen) &&
        std::find(verdict->same.begin(), verdict->same.end(), r.coding) ==
            verdict->same.end())
      weigh(r.coding, r.bits(),
            (!by_structure || placed_by_structure(r)) &&
                (r.bits() - chosen.bits() >= unclear_bits ||
                 differ_in_letters(r.text, chosen.text)),
            &r.text);
  }
  if (also != nullptr)
    weigh(also->coding, also->bits, true, nullptr);
}

int detect(Transcoder& transcoder, int fd, Verdict* verdict, bool whole_file) {
  *verdict = Verdict{};
  constexpr std::size_t window_size = window_sizes[std::size(window_sizes) - 1];
  Scanner scan(fd);
  if (int err = scan.read_start(window_size); err != 0)
    return err;
  if (scan.window().empty())
    return 0;
  Evaluation e;
  if (!reads_as_seven_bit_text(scan.window())) {
    // The stretches of the start that hold more than printable ASCII, and
    // when they are few and leave the verdict close, those further on.
    Gatherer gatherer([](unsigned char b) { return !is_printable_ascii(b); },
                      window_size);
    gatherer.add(scan.window());
    if (scan.whole())
      gatherer.finish();
    Digest digest = gatherer.digest();
    if (int err = evaluate_digest(transcoder, digest, &e); err != 0)
      return err;
    if (!scan.whole() && !gatherer.full() &&
        reads_ascii_as_itself(e.readings[0].coding) && !clear(e)) {
      if (int err = scan.read_on(&gatherer); err != 0)
        return err;
      digest = gatherer.digest();
      if (int err = evaluate_digest(transcoder, digest, &e); err != 0)
        return err;
    }
    decide(transcoder, e, digest, verdict);
    return whole_file ? 0 : look_for_parts(transcoder, fd, scan, verdict);
  }
  Digest start;
  start.bytes = scan.window();
  start.from_start = true;
  start.to_end = scan.whole();
  start.all = true;
  if (int err = evaluate_digest(transcoder, start, &e); err != 0)
    return err;
  if (place_seven_bit(e, start, verdict))
    return 0;
  // Otherwise whatever comes later decides, if anything but ASCII does.
  Gatherer gatherer(is_high_byte, window_size);
  // The end of the start is the context of a stretch right after it.
  gatherer.add(scan.window());
  if (int err = scan.read_on(&gatherer); err != 0)
    return err;
  if (!gatherer.found())
    return 0;
  const Digest later = gatherer.digest();
  Evaluation f;
  if (int err = evaluate_digest(transcoder, later, &f); err != 0)
    return err;
  *verdict = Verdict{};
  decide(transcoder, f, later, verdict);
  return whole_file ? 0 : look_for_parts(transcoder, fd, scan, verdict);
}

}  // namespace qirva::detect
