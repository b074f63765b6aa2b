#include "state/state.h"

#include <algorithm>

namespace qirva {

std::int32_t byte_to_unicode[256];
std::int32_t unmapped_bytes[256];
std::int64_t utf8_skips;
std::int32_t substitution_mode;

// None of these depends on another, or on the streams, when it is built.
std::map<std::int32_t, char> unconverted_chars;
std::map<std::int32_t, const char*> char_names;
std::map<std::int32_t, const char*> substitutions;
std::map<std::int32_t, std::int32_t> byte_of_char;

void reset_conversion_state() {
  std::fill(std::begin(byte_to_unicode), std::end(byte_to_unicode), 0);
  std::fill(std::begin(unmapped_bytes), std::end(unmapped_bytes), 0);
  utf8_skips = 0;
  substitution_mode = mode_none;
  unconverted_chars.clear();
  char_names.clear();
  substitutions.clear();
  byte_of_char.clear();
}

}  // namespace qirva
