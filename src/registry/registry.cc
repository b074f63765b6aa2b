#include "registry/registry.h"

#include <algorithm>

#include "codings/koi7.h"
#include "codings/names.h"
#include "codings/single_byte.h"
#include "codings/translit_gost.h"
#include "codings/translit_koi7.h"
#include "codings/ucs2.h"
#include "codings/utf8.h"
#include "registry/state.h"

namespace qirva {

// clang-format off
const Coder decoders[coding_count] = {
    copy_ucs2le,   // 0 Unicode (UCS-2 Little Endian)
    decode_utf8,   // 1 UTF-8
    decode_single_byte,  // 2 Koi8-r
    decode_single_byte,  // 3 CP866 (MS-DOS)
    decode_single_byte,  // 4 ISO 8859-5
    decode_single_byte,  // 5 CP1251 (Microsoft Windows)
    decode_single_byte,  // 6 Macintosh Cyrillic (CP10007)
    decode_single_byte,  // 7 Modified Alternative (MS-DOS)
    decode_single_byte,  // 8 Alternative (MS-DOS)
    decode_single_byte,  // 9 Main (MS-DOS)
    decode_single_byte,  // A Bulgarian, MIC, Interprog (MS-DOS)
    decode_single_byte,  // B Koi-8
    decode_koi7,           // C Koi-7
    decode_translit_koi7,  // D Transliteration (Koi-7 based)
    decode_translit_gost,  // E Transliteration (GOST 7.79-2000)
    decode_none,   // F Unicode Names
    swap_utf16be,  // G UTF-16BE
};

const Coder encoders[coding_count] = {
    copy_ucs2le,   // 0 Unicode (UCS-2 Little Endian)
    encode_utf8,   // 1 UTF-8
    encode_single_byte,  // 2 Koi8-r
    encode_single_byte,  // 3 CP866 (MS-DOS)
    encode_single_byte,  // 4 ISO 8859-5
    encode_single_byte,  // 5 CP1251 (Microsoft Windows)
    encode_single_byte,  // 6 Macintosh Cyrillic (CP10007)
    encode_single_byte,  // 7 Modified Alternative (MS-DOS)
    encode_single_byte,  // 8 Alternative (MS-DOS)
    encode_single_byte,  // 9 Main (MS-DOS)
    encode_single_byte,  // A Bulgarian, MIC, Interprog (MS-DOS)
    encode_single_byte,  // B Koi-8
    encode_koi7,           // C Koi-7
    encode_translit_koi7,  // D Transliteration (Koi-7 based)
    encode_translit_gost,  // E Transliteration (GOST 7.79-2000)
    encode_names,  // F Unicode Names
    swap_utf16be,  // G UTF-16BE
};

const CodeTable* const code_tables[coding_count] = {
    nullptr,                      // 0 Unicode (UCS-2 Little Endian)
    nullptr,                      // 1 UTF-8
    &koi8r_table,                 // 2 Koi8-r
    &cp866_table,                 // 3 CP866 (MS-DOS)
    &iso8859_5_table,             // 4 ISO 8859-5
    &cp1251_table,                // 5 CP1251 (Microsoft Windows)
    &mac_cyrillic_table,          // 6 Macintosh Cyrillic (CP10007)
    &modified_alternative_table,  // 7 Modified Alternative (MS-DOS)
    &alternative_table,           // 8 Alternative (MS-DOS)
    &main_table,                  // 9 Main (MS-DOS)
    &bulgarian_table,             // A Bulgarian, MIC, Interprog (MS-DOS)
    &koi8_table,                  // B Koi-8
    &koi8r_table,                 // C Koi-7
    &koi8r_table,                 // D Transliteration (Koi-7 based)
    &koi8r_table,                 // E Transliteration (GOST 7.79-2000)
    nullptr,                      // F Unicode Names
    nullptr,                      // G UTF-16BE
};

const char* const coding_labels[coding_count] = {
    "Unicode (UCS-2 Little Endian)",       // 0
    "UTF-8",                               // 1
    "Koi8-r",                              // 2
    "CP866 (MS-DOS)",                      // 3
    "ISO 8859-5",                          // 4
    "CP1251 (Microsoft Windows)",          // 5
    "Macintosh Cyrillic (CP10007)",        // 6
    "Modified Alternative (MS-DOS)",       // 7
    "Alternative (MS-DOS)",                // 8
    "Main (MS-DOS)",                       // 9
    "Bulgarian, MIC, Interprog (MS-DOS)",  // A
    "Koi-8",                               // B
    "Koi-7",                               // C
    "Transliteration (Koi-7 based)",       // D
    "Transliteration (GOST 7.79-2000)",    // E
    "Unicode Names",                       // F
    "UTF-16BE",                            // G
};
// clang-format on

static_assert(std::size(decoders) == coding_count);
static_assert(std::size(encoders) == coding_count);
static_assert(std::size(code_tables) == coding_count);
static_assert(std::size(coding_labels) == coding_count);

void load_code_table(int n) {
  const CodeTable* table = code_tables[n];
  if (table == nullptr)
    return;
  std::copy(table->begin(), table->end(), byte_to_unicode + 128);
}

}  // namespace qirva
