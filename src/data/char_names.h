#ifndef QIRVA_DATA_CHAR_NAMES_H_
#define QIRVA_DATA_CHAR_NAMES_H_

#include <cstdint>

namespace qirva {

// The names of the characters the program knows: ASCII and every character a
// single-byte code table holds, less the C1 controls. char_names.cc is made
// by tools/make_char_names.py; the counts are in its header.

// All names, each ended by a NUL, one after another.
extern const char char_name_text[];
// Entry i < char_name_count names char_name_code_points[i]; its name starts
// at char_name_text + char_name_offsets[i]. Sorted by code point.
extern const std::int32_t char_name_code_points[];
extern const std::int32_t char_name_offsets[];
// The number of entries, as the generated arrays hold them.
extern const int char_name_count;

}  // namespace qirva

#endif  // QIRVA_DATA_CHAR_NAMES_H_
