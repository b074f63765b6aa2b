#ifndef QIRVA_STATE_STATE_H_
#define QIRVA_STATE_STATE_H_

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
// What an encoder writes for a character its coding lacks: one of the
// three modes below, from the translation's third letter.
extern std::int32_t substitution_mode;

// No third letter: "?", and the character is recorded for the report.
inline constexpr std::int32_t mode_none = 0;
// "s": the character's substitution text where it has one. Its texts are in
// substitutions only in this mode.
inline constexpr std::int32_t mode_s = 1;
// "u": the escape "[U+XXXX]"; the seven- and eight-bit decoders then read
// such escapes back as characters.
inline constexpr std::int32_t mode_u = 2;

// Code points an encoder replaced by "?"; in effect an ordered set.
extern std::map<std::int32_t, char> unconverted_chars;
// The name of each code point that has one; filled in every run.
extern std::map<std::int32_t, const char*> char_names;
// The mode s text of each code point that has one; filled in mode s only.
extern std::map<std::int32_t, const char*> substitutions;
// For each code point the single-byte decoder made from a byte, that byte.
extern std::map<std::int32_t, std::int32_t> byte_of_char;

// Puts every piece of the state back to its start-of-program value, for
// tests and fuzz targets, which run many conversions in one process.
void reset_conversion_state();

}  // namespace qirva

#endif  // QIRVA_STATE_STATE_H_
