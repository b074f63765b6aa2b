#ifndef QIRVA_CONSOLE_JSON_H_
#define QIRVA_CONSOLE_JSON_H_

#include <string>
#include <string_view>

namespace qirva {

// text as a JSON string, quotes included. Each maximal run of bytes that
// starts a UTF-8 form and breaks off, and each byte that starts none,
// becomes U+FFFD, as a decoder that follows the Unicode standard's advice
// replaces them; *valid, when given, says whether none did. The quote, the
// backslash and the control characters (below U+0020, U+007F and
// U+0080..U+009F) are escaped, so that the string keeps to one line and
// cannot drive a terminal; other characters are written as they are.
std::string json_string(std::string_view text, bool* valid = nullptr);

// The bytes as lowercase hexadecimal digits, two a byte: where json_string
// had to replace bytes, the exact bytes still reach a script this way.
std::string hex_digits(std::string_view bytes);

// value as fixed_point writes it, as a JSON number: null when it is not
// finite, which JSON has no form for.
std::string json_number(double value, int decimals);

}  // namespace qirva

#endif  // QIRVA_CONSOLE_JSON_H_
