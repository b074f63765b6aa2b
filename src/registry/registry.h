#ifndef QIRVA_REGISTRY_REGISTRY_H_
#define QIRVA_REGISTRY_REGISTRY_H_

#include <cstdint>
#include <span>

#include "codings/seven_bit.h"
#include "data/code_tables.h"

namespace qirva {

// A decoder reads BlockReader to its end and writes the intermediate file to
// BlockWriter; an encoder does the reverse. Neither takes nor returns
// anything: what they need besides the streams is in the shared state.
using Coder = void (*)();

// The coding numbers, which index the registry's rows. The translation
// argument writes each as one letter (coding_letter, coding_number).
namespace coding {
inline constexpr int ucs2le = 0;  // UCS-2 little-endian
inline constexpr int utf8 = 1;
inline constexpr int koi8r = 2;
inline constexpr int cp866 = 3;
inline constexpr int iso8859_5 = 4;
inline constexpr int cp1251 = 5;
inline constexpr int mac_cyrillic = 6;
inline constexpr int modified_alternative = 7;
inline constexpr int alternative = 8;
inline constexpr int main_dos = 9;        // Main (MS-DOS)
inline constexpr int bulgarian = 10;      // A
inline constexpr int koi8 = 11;           // B
inline constexpr int koi7 = 12;           // C
inline constexpr int translit_koi7 = 13;  // D
inline constexpr int translit_gost = 14;  // E
inline constexpr int names = 15;          // F, a result coding only
inline constexpr int utf16be = 16;        // G
}  // namespace coding

inline constexpr int coding_count = 17;

// The families of codings: the codings of one family are converted by one
// file of src/codings; those with a table share its decoder and encoder.
enum class Family {
  ucs2,           // ucs2.cc: one 16-bit unit a character, either byte order
  utf8,           // utf8.cc
  single_byte,    // single_byte.cc: a byte table of 128 code points
  koi7,           // koi7.cc
  translit_koi7,  // translit_koi7.cc
  translit_gost,  // translit_gost.cc
  names,          // names.cc: the names listing, written only
};

// Everything the program knows of one coding.
struct Coding {
  char letter;        // as the translation argument writes it
  const char* label;  // as the usage text shows it
  Family family;
  // True for the Unicode forms, whose characters are code points rather
  // than bytes of a table: the report shows them as U+XXXX.
  bool unicode;
  Coder decoder;
  Coder encoder;
  // The byte table load_code_table copies, or null for a coding without.
  const CodeTable* table;
  // How common files in the coding are among the source codings, 1 for the
  // commonest; 0 for F, a result coding only. qirva-detect reads a file in
  // this order and, of codings that read it the same, names the commoner.
  int rank;
};

// One row per coding, indexed by coding number.
extern const Coding codings[coding_count];

// The number a letter of the translation stands for: "0".."9" count from
// 0, "A".."G" and "a".."g" from 10. The byte is taken as signed and is not
// checked otherwise: bytes from 0x80 give negative numbers, and ":" to "@",
// which follow "9", give 10 to 16, so the caller checks the range.
constexpr int coding_number(char letter) {
  // Signed on purpose, whatever the platform's char.
  int c =
      static_cast<signed char>(letter);  // NOLINT(bugprone-signed-char-misuse)
  if (c >= 'a')
    return c - 'a' + 10;
  if (c >= 'A')
    return c - 'A' + 10;
  return c - '0';
}

// The letter of coding n (0 <= n < coding_count).
char coding_letter(int n);

// Whether n names a coding the driver converts from, or into. Coding F, the
// names listing, is a result coding only.
bool is_source_coding(int n);
bool is_result_coding(int n);

// The spelling of coding n when it is a seven-bit one (C, D, E), or null.
const SevenBitSpelling* seven_bit_spelling(int n);

// The source codings by their rank, the commonest first.
std::span<const int> source_codings_by_rank();

// Copies coding n's table, if it has one, into byte_to_unicode[128..255].
void load_code_table(int n);

// One pass of coding n, with both streams open: loads its table, then runs
// its decoder (BlockReader's source into the intermediate file on
// BlockWriter) or its encoder (the intermediate file into the result).
void run_decoder(int n);
void run_encoder(int n);

// Begins a conversion in the given mode, the one way a run, a test or a
// fuzz target starts one: the state as at the start of the program, then
// set_substitution_mode(mode), byte_to_unicode[0..127] set to their index
// and char_names filled. The passes then load their tables themselves.
void prepare_state(std::int32_t mode);

// prepare_state for one of many conversions in a process (the detector
// makes hundreds a file): the same state, but the names, which no
// conversion changes, are built once and kept from call to call.
void prepare_next_state(std::int32_t mode);

// Sets substitution_mode and, in mode s, fills substitutions.
void set_substitution_mode(std::int32_t mode);

// Sets char_names[code point] to its name for every entry of the generated
// table, in table order. Entries already in the map for other code points
// stay.
void build_char_names();

// Sets substitutions[code point] to its text for every entry of the mode s
// table, in table order. set_substitution_mode calls it in mode s only.
void build_substitutions();

}  // namespace qirva

#endif  // QIRVA_REGISTRY_REGISTRY_H_
