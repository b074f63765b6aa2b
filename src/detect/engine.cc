#include "detect/engine.h"

#include <algorithm>
#include <cstdint>

namespace qirva::detect {

// foreign_form_bits for a sequence that only one of the transliterations
// writes, in the reading of another seven-bit coding: a bracket form of the
// KOI-7 based one ("<sh>"), or a grave accent after a letter, which only
// GOST's writes (for the soft and hard signs, "y`" and "e`"). The bracket
// forms are the texts of D's letters that open with "<".
int count_bracket_forms(std::string_view bytes) {
  const SevenBitSpelling& d = *seven_bit_spelling(coding::translit_koi7);
  int count = 0;
  for (std::size_t i = bytes.find('<'); i != std::string_view::npos;
       i = bytes.find('<', i + 1)) {
    for (int n = 0; n < seven_bit_letter_count; ++n) {
      std::string_view form = letter_text(d, seven_bit_letter_byte(n));
      if (form[0] == '<' && bytes.substr(i, form.size()) == form) {
        ++count;
        break;
      }
    }
  }
  return count;
}

int count_after_letters(std::string_view bytes, std::string_view signs) {
  int count = 0;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    char c = bytes[i - 1];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  signs.find(c) != std::string_view::npos;
    if (letter && signs.find(bytes[i]) != std::string_view::npos)
      ++count;
  }
  return count;
}

namespace {

bool is_two_byte_form(int n) {
  return codings[n].family == Family::ucs2;
}

// The length of a UTF-8 form from its lead byte, or 0 for a byte that cannot
// lead one.
int form_length(unsigned char b) {
  if (b < 0x80)
    return 1;
  if ((b & 0b11100000) == 0b11000000)
    return b >= 0xC2 ? 2 : 0;
  if ((b & 0b11110000) == 0b11100000)
    return 3;
  if ((b & 0b11111000) == 0b11110000)
    return b <= 0xF4 ? 4 : 0;
  return 0;
}

// Where a window cut at an arbitrary byte should end for coding n, so that
// no form is cut: a UTF-8 form that runs past the end is left out, and so is
// the odd last byte of a two-byte form.
std::size_t cut_length(int n, std::string_view bytes) {
  std::size_t size = bytes.size();
  if (is_two_byte_form(n))
    return size & ~static_cast<std::size_t>(1);
  if (n == utf8_coding) {
    std::size_t back = 0;
    while (back < 3 && back < size &&
           (static_cast<unsigned char>(bytes[size - 1 - back]) & 0b11000000) ==
               0b10000000)
      ++back;
    if (back < size) {
      int length =
          form_length(static_cast<unsigned char>(bytes[size - 1 - back]));
      if (length > static_cast<int>(back) + 1)
        return size - back - 1;
    }
  }
  return size;
}

// Where a window that starts inside the file should begin for coding n: past
// continuation bytes of a form begun before it.
std::size_t skip_length(int n, std::string_view bytes) {
  if (n != utf8_coding)
    return 0;
  std::size_t i = 0;
  while (i < 3 && i < bytes.size() &&
         (static_cast<unsigned char>(bytes[i]) & 0b11000000) == 0b10000000)
    ++i;
  return i;
}

}  // namespace

int ill_formed_utf8(std::string_view bytes, bool cut_is_fine) {
  int bad = 0;
  std::size_t i = 0;
  const std::size_t size = bytes.size();
  while (i < size) {
    auto b = static_cast<unsigned char>(bytes[i]);
    int length = form_length(b);
    if (length == 1) {
      ++i;
      continue;
    }
    if (length == 0) {
      ++bad;
      ++i;
      continue;
    }
    std::size_t j = 1;
    bool ok = true;
    for (; j < static_cast<std::size_t>(length); ++j) {
      if (i + j >= size)
        break;
      auto c = static_cast<unsigned char>(bytes[i + j]);
      if ((c & 0b11000000) != 0b10000000) {
        ok = false;
        break;
      }
      // The second byte rules out overlong forms and surrogates.
      if (j == 1 && ((b == 0xE0 && c < 0xA0) || (b == 0xED && c > 0x9F) ||
                     (b == 0xF0 && c < 0x90) || (b == 0xF4 && c > 0x8F))) {
        ok = false;
        break;
      }
    }
    if (ok && i + j >= size && j < static_cast<std::size_t>(length)) {
      if (!cut_is_fine)
        ++bad;
      break;
    }
    if (!ok) {
      ++bad;
      i += j;
      continue;
    }
    i += static_cast<std::size_t>(length);
  }
  return bad;
}

bool reads_as_text(const Reading& r) {
  const Score& s = r.score;
  // A few faults in a long text leave it text: a stray byte, a cut form.
  return r.structure_bits <= fault_share * s.bits &&
         s.strange * strange_share <= s.characters &&
         s.bits_per_character() < text_ceiling_bits;
}

bool reads_as_russian(const Reading& r) {
  const Score& s = r.score;
  return s.russian > 0 && s.mixed * mixed_share <= s.russian &&
         reads_as_text(r);
}

bool placed_by_structure(const Reading& r) {
  // Multi-byte forms of well-formed UTF-8, and Cyrillic letters in two-byte
  // units whose other byte is 04 throughout, are no accident of another
  // coding; a short word costs more a character than the model's ceiling
  // for text, which counts on the words around it, and letters of other
  // scripts are strange to the model of Russian.
  if (!codings[r.coding].unicode || r.structure_bits != 0)
    return false;
  if (r.coding == utf8_coding &&
      std::any_of(r.text.begin(), r.text.end(),
                  [](char16_t c) { return c >= 0x80; }))
    return true;
  const Score& s = r.score;
  return s.strange * strange_share <= s.characters && (s.russian > 0 || r.bom);
}

std::size_t bom_length(int n, std::string_view bytes) {
  std::string_view mark;
  if (n == utf8_coding)
    mark = "\xEF\xBB\xBF";
  else if (n == coding::ucs2le)
    mark = "\xFF\xFE";
  else if (n == coding::utf16be)
    mark = "\xFE\xFF";
  return !mark.empty() && bytes.substr(0, mark.size()) == mark ? mark.size()
                                                               : 0;
}

Evaluation evaluate(Transcoder& transcoder, std::string_view bytes, bool whole,
                    bool at_start) {
  Evaluation e;
  for (int n : candidate_codings()) {
    std::string_view view = bytes;
    Reading r;
    if (!at_start) {
      view.remove_prefix(skip_length(n, view));
    } else if (std::size_t mark = bom_length(n, view); mark > 0) {
      // The mark is no character of the text: read and scored without it.
      view.remove_prefix(mark);
      r.bom = true;
    }
    if (!whole)
      view = view.substr(0, cut_length(n, view));
    r.coding = n;
    r.bytes = view;
    DecodeFaults faults;
    if (int err = transcoder.decode(n, view, &r.text, &faults); err != 0) {
      e.error = err;
      continue;
    }
    r.score = score_text(r.text);
    r.structure_bits =
        fault_bits * static_cast<double>(faults.skipped + faults.unmapped);
    if (n == utf8_coding)
      r.structure_bits += fault_bits * ill_formed_utf8(view, !whole);
    if (is_two_byte_form(n) && whole && (view.size() & 1) != 0)
      r.structure_bits += odd_length_bits;
    if (n == coding::koi7 || n == coding::translit_gost)
      r.structure_bits += foreign_form_bits * count_bracket_forms(view);
    if (n == coding::koi7 || n == coding::translit_koi7)
      r.structure_bits += foreign_form_bits * count_after_letters(view, "`");
    e.readings.push_back(std::move(r));
  }
  // Stable, so that equal costs keep the order of preference.
  std::stable_sort(
      e.readings.begin(), e.readings.end(),
      [](const Reading& a, const Reading& b) { return a.bits() < b.bits(); });
  return e;
}

}  // namespace qirva::detect
