#ifndef QIRVA_REGISTRY_STATE_H_
#define QIRVA_REGISTRY_STATE_H_

#include <cstdint>
#include <map>

namespace qirva {

// The conversion state every coding shares. The decode pass records what it
// could not carry over, the encode pass adds what it had to replace, and the
// report reads it all after both passes. Nothing is reset between the passes.

// Code point of each byte: 0..127 are themselves (set by the driver), 128..255
// come from the pass's code table. 0 above 0 means no character.
extern std::int32_t byte_to_unicode[256];
// 1 for each source byte that stands for no character.
extern std::int32_t unmapped_bytes[256];
// Bytes 0xF0..0xFF the UTF-8 decoder skipped in lead position. 64 bits wide:
// a source of a few gigabytes can hold more than a 32-bit count.
extern std::int64_t utf8_skips;
// 0: no substitution letter, 1: mode s, 2: mode u. Set by the driver only.
extern std::int32_t substitution_mode;

// Code points an encoder replaced by "?"; in effect an ordered set.
extern std::map<std::int32_t, char> unconverted_chars;
// The name of each code point that has one; filled in every run.
extern std::map<std::int32_t, const char*> char_names;
// The mode s text of each code point that has one; filled in mode s only.
extern std::map<std::int32_t, const char*> substitutions;
// For each code point the single-byte decoder made from a byte, that byte.
extern std::map<std::int32_t, std::int32_t> byte_of_char;

// Puts every piece of the state back to its start-of-program value. The
// program itself never needs it; tests and fuzz targets run many conversions
// in one process.
void reset_conversion_state();

}  // namespace qirva

#endif  // QIRVA_REGISTRY_STATE_H_
