/*
 * Formats names and numbers into new strings, and passes messages and output to the platform layer
 * for writing.
 */
#include "console/output.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace qirva {

void report_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  platform::print_error(format, args);
  va_end(args);
}

std::string printable_name(const char* name) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string shown;
  for (const char* p = name; *p != '\0'; ++p) {
    // Unsigned, since where char is signed, bytes from 0x80 up would be negative and pass for
    // control bytes.
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) {
      shown += "\\x";
      shown += hex[c >> 4];
      shown += hex[c & 0xF];
    } else {
      shown += *p;
    }
  }
  return shown;
}

std::string fixed_point(double value, int decimals) {
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  if (length <= 0)
    return {};
  // The extra byte holds the NUL that snprintf writes, dropped again below: 2.5 with 1 decimal
  // takes 4 bytes, then 3.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  text.pop_back();
  return text;
}

int write_all_stdout(const char* data, std::size_t length) {
  return platform::write_text(platform::standard_output, data, length);
}

}  // namespace qirva
