#include "driver/report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "registry/registry.h"
#include "state/state.h"

namespace qirva {

namespace {

__attribute__((format(printf, 2, 3))) void append_format(std::string& out,
                                                         const char* format,
                                                         ...) {
  char piece[64];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  if (n > 0)
    out.append(piece, std::min(static_cast<size_t>(n), sizeof piece - 1));
}

}  // namespace

void write_report(int source) {
  std::string out;
  if (utf8_skips > 0)
    append_format(out, "%lld UTF-8 skips produced\n",
                  static_cast<long long>(utf8_skips));

  bool any_unmapped = false;
  for (int b = 0; b < 256; ++b)
    any_unmapped |= unmapped_bytes[b] != 0;
  if (any_unmapped) {
    out += "Not mapped to Unicode:";
    for (int b = 0; b < 256; ++b) {
      if (unmapped_bytes[b] != 0)
        append_format(out, "%4d", b);
    }
    out += '\n';
  }

  if (!unconverted_chars.empty()) {
    out += "Not converted:";
    for (const auto& [c, flag] : unconverted_chars) {
      auto name = char_names.find(c);
      if (name != char_names.end()) {
        out += ' ';
        out += name->second;
      }
      // A code point with no source byte behind it (read from an escape, or
      // from a seven-bit coding, which records none) shows as a code point:
      // that says the most about it.
      auto byte = byte_of_char.find(c);
      if (codings[source].unicode || byte == byte_of_char.end()) {
        append_format(out, " (U+%04X)", c);
      } else {
        append_format(out, " (%d)", byte->second);
      }
    }
    out += '\n';
  }
  if (!out.empty())
    std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace qirva
