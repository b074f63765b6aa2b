#include "console/json.h"

#include <cmath>
#include <cstddef>

#include "console/output.h"

namespace qirva {

namespace {

constexpr char hex[] = "0123456789abcdef";

// The length of the UTF-8 form that starts with lead, and the range its
// second byte must be in (which rules out overlong forms, surrogates and
// code points past U+10FFFF); 0 for a byte that starts no form.
struct Lead {
  int length;
  unsigned char low;
  unsigned char high;
};

Lead lead_of(unsigned char b) {
  if (b >= 0b11000010 && b <= 0b11011111)  // C2-DF => 0080-07FF
    return {2, 0x80, 0xBF};
  if (b == 0b11100000)  // E0 A0-BF => 0800-0FFF
    return {3, 0xA0, 0xBF};
  if (b == 0b11101101)  // ED 80-9F => D000-D7FF, no surrogates
    return {3, 0x80, 0x9F};
  if (b >= 0b11100001 && b <= 0b11101111)  // E1-EF => 1000-FFFF
    return {3, 0x80, 0xBF};
  if (b == 0b11110000)  // F0 90-BF => 10000-3FFFF
    return {4, 0x90, 0xBF};
  if (b >= 0b11110001 && b <= 0b11110011)  // F1-F3 => 40000-FFFFF
    return {4, 0x80, 0xBF};
  if (b == 0b11110100)  // F4 80-8F => 100000-10FFFF
    return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

void append_escape(std::string& out, unsigned code) {
  out += "\\u00";
  out += hex[code >> 4];
  out += hex[code & 0xF];
}

}  // namespace

std::string json_string(std::string_view text, bool* valid) {
  std::string out = "\"";
  bool all_valid = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b == '"' || b == '\\') {
        out += '\\';
        out += static_cast<char>(b);
      } else if (b == '\n') {
        out += "\\n";
      } else if (b == '\t') {
        out += "\\t";
      } else if (b == '\r') {
        out += "\\r";
      } else if (b < 0x20 || b == 0x7F) {
        append_escape(out, b);
      } else {
        out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    const Lead lead = lead_of(b);
    std::size_t end = i + 1;
    if (lead.length > 0 && end < text.size()) {
      const auto second = static_cast<unsigned char>(text[end]);
      if (second >= lead.low && second <= lead.high) {
        ++end;
        while (end < text.size() && end < i + lead.length &&
               (static_cast<unsigned char>(text[end]) & 0b11000000) ==
                   0b10000000)
          ++end;
      }
    }
    if (lead.length == 0 || end != i + lead.length) {
      out += "\xEF\xBF\xBD";  // U+FFFD in UTF-8
      all_valid = false;
    } else if (b == 0b11000010 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C2 80-9F => 0080-009F, the C1 controls.
      append_escape(out, static_cast<unsigned char>(text[i + 1]));
    } else {
      out.append(text, i, end - i);
    }
    i = end;
  }
  out += '"';
  if (valid != nullptr)
    *valid = all_valid;
  return out;
}

std::string hex_digits(std::string_view bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

std::string json_number(double value, int decimals) {
  return std::isfinite(value) ? fixed_point(value, decimals) : "null";
}

}  // namespace qirva
