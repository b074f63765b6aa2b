#include "registry/registry.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "codings/koi7.h"
#include "codings/names.h"
#include "codings/single_byte.h"
#include "codings/translit_gost.h"
#include "codings/translit_koi7.h"
#include "codings/ucs2.h"
#include "codings/utf8.h"
#include "data/char_names.h"
#include "data/substitutions.h"
#include "state/state.h"

namespace qirva {

// The size comes from the rows: a row too few or too many does not compile
// against the declaration. The columns: letter, label, family, whether a
// Unicode form; decoder, encoder, table, rank.
// clang-format off
constexpr Coding codings[] = {
    // 0: two bytes a character, low byte first; the intermediate file's own
    // form, so both passes copy.
    {'0', "Unicode (UCS-2 Little Endian)", Family::ucs2, true,
     copy_ucs2le, copy_ucs2le, nullptr, 5},
    // 1: one to three bytes a character; four-byte forms are skipped.
    {'1', "UTF-8", Family::utf8, true,
     decode_utf8, encode_utf8, nullptr, 1},
    // 2..B: the byte tables.
    {'2', "Koi8-r", Family::single_byte, false,
     decode_single_byte, encode_single_byte, &koi8r_table, 3},
    {'3', "CP866 (MS-DOS)", Family::single_byte, false,
     decode_single_byte, encode_single_byte, &cp866_table, 4},
    {'4', "ISO 8859-5", Family::single_byte, false,
     decode_single_byte, encode_single_byte, &iso8859_5_table, 7},
    {'5', "CP1251 (Microsoft Windows)", Family::single_byte, false,
     decode_single_byte, encode_single_byte, &cp1251_table, 2},
    {'6', "Macintosh Cyrillic (CP10007)", Family::single_byte, false,
     decode_single_byte, encode_single_byte, &mac_cyrillic_table, 8},
    {'7', "Modified Alternative (MS-DOS)", Family::single_byte, false,
     decode_single_byte, encode_single_byte, &modified_alternative_table, 10},
    {'8', "Alternative (MS-DOS)", Family::single_byte, false,
     decode_single_byte, encode_single_byte, &alternative_table, 9},
    {'9', "Main (MS-DOS)", Family::single_byte, false,
     decode_single_byte, encode_single_byte, &main_table, 11},
    {'A', "Bulgarian, MIC, Interprog (MS-DOS)", Family::single_byte, false,
     decode_single_byte, encode_single_byte, &bulgarian_table, 12},
    {'B', "Koi-8", Family::single_byte, false,
     decode_single_byte, encode_single_byte, &koi8_table, 13},
    // C, D, E: seven-bit codings; their letters come from the KOI8-R table.
    {'C', "Koi-7", Family::koi7, false,
     decode_koi7, encode_koi7, &koi8r_table, 14},
    {'D', "Transliteration (Koi-7 based)", Family::translit_koi7, false,
     decode_translit_koi7, encode_translit_koi7, &koi8r_table, 15},
    {'E', "Transliteration (GOST 7.79-2000)", Family::translit_gost, false,
     decode_translit_gost, encode_translit_gost, &koi8r_table, 16},
    // F: the names listing, a result coding only; its decoder does nothing.
    {'F', "Unicode Names", Family::names, false,
     decode_none, encode_names, nullptr, 0},
    // G: as 0, the bytes of each pair the other way round.
    {'G', "UTF-16BE", Family::ucs2, true,
     swap_utf16be, swap_utf16be, nullptr, 6},
};
// clang-format on

static_assert(std::size(codings) == coding_count);

// Each row sits at the number its letter stands for.
constexpr bool rows_in_letter_order() {
  for (int n = 0; n < coding_count; ++n) {
    if (coding_number(codings[n].letter) != n)
      return false;
  }
  return true;
}
static_assert(rows_in_letter_order());

namespace {

// The ranks order the source codings: each has one of 1, 2, ... up to their
// number, none twice, and only F has none. A coding without a rank would be
// left out of the detector's readings; two of one rank would tie.
constexpr int count_ranked() {
  int count = 0;
  for (const Coding& row : codings) {
    if (row.rank > 0)
      ++count;
  }
  return count;
}
constexpr int ranked_count = count_ranked();

constexpr bool ranks_order_the_sources() {
  for (int n = 0; n < coding_count; ++n) {
    const int rank = codings[n].rank;
    if ((rank == 0) != (n == coding::names) || rank < 0 || rank > ranked_count)
      return false;
    for (int m = 0; m < n; ++m) {
      if (rank != 0 && codings[m].rank == rank)
        return false;
    }
  }
  return true;
}
static_assert(ranks_order_the_sources());

constexpr std::array<int, ranked_count> by_rank() {
  std::array<int, ranked_count> out{};
  for (int n = 0; n < coding_count; ++n) {
    if (codings[n].rank > 0)
      out[codings[n].rank - 1] = n;
  }
  return out;
}
constexpr std::array<int, ranked_count> sources_by_rank = by_rank();

}  // namespace

char coding_letter(int n) {
  return codings[n].letter;
}

bool is_source_coding(int n) {
  return is_result_coding(n) && n != coding::names;
}

bool is_result_coding(int n) {
  return n >= 0 && n < coding_count;
}

const SevenBitSpelling* seven_bit_spelling(int n) {
  switch (n) {
    case coding::koi7:
      return &koi7_spelling;
    case coding::translit_koi7:
      return &translit_koi7_spelling;
    case coding::translit_gost:
      return &translit_gost_spelling;
    default:
      return nullptr;
  }
}

std::span<const int> source_codings_by_rank() {
  return sources_by_rank;
}

void load_code_table(int n) {
  const CodeTable* table = codings[n].table;
  if (table == nullptr)
    return;
  std::copy(table->begin(), table->end(), byte_to_unicode + 128);
}

void run_decoder(int n) {
  load_code_table(n);
  codings[n].decoder();
}

void run_encoder(int n) {
  load_code_table(n);
  codings[n].encoder();
}

void build_char_names() {
  // The generated table is sorted by code point, so each entry goes at the
  // end of the map: the hint makes that a constant-time insertion instead
  // of a search from the root, which every run would pay. (A wrong hint
  // would only cost the search.)
  for (int i = 0; i < char_name_count; ++i) {
    char_names.insert_or_assign(char_names.end(), char_name_code_points[i],
                                char_name_text + char_name_offsets[i]);
  }
}

void build_substitutions() {
  for (int i = 0; i < substitution_count; ++i)
    substitutions[substitution_table[i].code_point] =
        substitution_table[i].text;
}

void set_substitution_mode(std::int32_t mode) {
  substitution_mode = mode;
  if (mode == mode_s)
    build_substitutions();
}

void prepare_state(std::int32_t mode) {
  reset_conversion_state();
  set_substitution_mode(mode);
  for (int i = 0; i < 128; ++i)
    byte_to_unicode[i] = i;
  build_char_names();
}

void prepare_next_state(std::int32_t mode) {
  std::map<std::int32_t, const char*> names;
  names.swap(char_names);
  reset_conversion_state();
  if (names.size() == static_cast<std::size_t>(char_name_count))
    names.swap(char_names);
  else
    build_char_names();
  set_substitution_mode(mode);
  for (int i = 0; i < 128; ++i)
    byte_to_unicode[i] = i;
}

}  // namespace qirva
