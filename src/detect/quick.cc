#include "detect/quick.h"

#include <array>
#include <cstdint>
#include <memory>

#include "detect/model.h"
#include "detect/tuning.h"
#include "registry/registry.h"

namespace qirva::detect {

namespace {

// The byte each character has in a single-byte coding, 0 for none (and for
// NUL, which is itself), built the first time a coding is written.
using ReverseTable = std::array<unsigned char, 0x10000>;

const ReverseTable& reverse_table(int n) {
  static std::unique_ptr<ReverseTable> tables[coding_count];
  std::unique_ptr<ReverseTable>& table = tables[n];
  if (!table) {
    table = std::make_unique<ReverseTable>();
    for (std::size_t b = 1; b < 0x80; ++b)
      (*table)[b] = static_cast<unsigned char>(b);
    const CodeTable& high = *codings[n].table;
    // The first byte of a character written twice in the table wins, as
    // the encoder's flat table has it.
    for (std::size_t i = 128; i-- > 0;) {
      if (high[i] > 0 && high[i] < 0x10000)
        (*table)[static_cast<std::size_t>(high[i])] =
            static_cast<unsigned char>(0x80 + i);
    }
  }
  return *table;
}

void append_utf8(char16_t c, std::string* bytes) {
  if (c < 0x80) {
    bytes->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    bytes->push_back(static_cast<char>(0xC0 | (c >> 6)));
    bytes->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    bytes->push_back(static_cast<char>(0xE0 | (c >> 12)));
    bytes->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    bytes->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Decodes the UTF-8 forms of up to three bytes; a four-byte form, which the
// text has no character for, and every ill-formed byte give none. Returns
// the faults.
int decode_utf8(std::string_view bytes, Text* text) {
  int faults = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      text->push_back(b);
      ++i;
      continue;
    }
    const std::size_t n = b >= 0xC2 && b < 0xE0   ? 2
                          : b >= 0xE0 && b < 0xF0 ? 3
                          : b >= 0xF0 && b < 0xF5 ? 4
                                                  : 0;
    std::size_t k = 1;
    while (k < n && i + k < bytes.size() &&
           is_continuation(static_cast<unsigned char>(bytes[i + k])))
      ++k;
    ++faults;  // counted back below for a form the text holds
    if (n == 0 || k < n) {
      i += n == 0 ? 1 : k;
      continue;
    }
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    std::uint32_t u = 0;
    if (n == 2) {
      u = ((b & 0x1F) << 6) | (b1 & 0x3F);
    } else if (n == 3) {
      u = ((b & 0x0F) << 12) | ((b1 & 0x3F) << 6) |
          (static_cast<unsigned char>(bytes[i + 2]) & 0x3F);
      if (u < 0x800 || (u >= 0xD800 && u < 0xE000)) {
        ++i;
        continue;
      }
    } else {
      i += 4;
      continue;
    }
    --faults;
    text->push_back(static_cast<char16_t>(u));
    i += n;
  }
  return faults;
}

Reading scored(Reading r, int faults, double limit) {
  r.structure_bits = fault_bits * faults;
  r.score = score_text(r.text, limit - r.structure_bits);
  return r;
}

}  // namespace

bool has_lines(int coding) {
  return codings[coding].family == Family::single_byte ||
         codings[coding].family == Family::utf8;
}

int quick_decode(int n, std::string_view bytes, Text* text) {
  if (codings[n].family == Family::utf8)
    return decode_utf8(bytes, text);
  const CodeTable& table = *codings[n].table;
  const std::size_t start = text->size();
  text->resize(start + bytes.size());
  char16_t* out = text->data() + start;
  int faults = 0;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    const std::int32_t u = b < 0x80 ? b : table[b - 0x80];
    // A byte that stands for no character reads as "?", as the decoder
    // writes it.
    const bool mapped = u > 0 || b == 0;
    *out++ = mapped ? static_cast<char16_t>(u) : u'?';
    faults += mapped ? 0 : 1;
  }
  return faults;
}

int quick_encode(int n, const Text& text, std::string* bytes) {
  if (codings[n].family == Family::utf8) {
    for (char16_t c : text)
      append_utf8(c, bytes);
    return 0;
  }
  const ReverseTable& table = reverse_table(n);
  int faults = 0;
  for (char16_t c : text) {
    const unsigned char b = table[c];
    if (b != 0 || c == 0)
      bytes->push_back(static_cast<char>(b));
    else
      ++faults;
  }
  return faults;
}

Reading quick_reading(int n, std::string_view bytes, double limit) {
  Reading r;
  r.coding = n;
  r.bytes = bytes;
  const int faults = quick_decode(n, bytes, &r.text);
  return scored(std::move(r), faults, limit);
}

int quick_repaired_decode(const Repair& repair, std::string_view bytes,
                          Text* text, std::string* scratch) {
  const std::size_t start = text->size();
  int faults = quick_decode(repair.source, bytes, text);
  for (int i = 0; i < repair.steps; ++i) {
    const std::string& t = repair.translations[i];
    scratch->clear();
    const Text read(text->begin() + static_cast<std::ptrdiff_t>(start),
                    text->end());
    faults += quick_encode(coding_number(t[1]), read, scratch);
    // The next step reads what this one wrote; after the last, the
    // original text is in UTF-8.
    const int read_as = i + 1 < repair.steps
                            ? coding_number(repair.translations[i + 1][0])
                            : coding::utf8;
    text->resize(start);
    faults += quick_decode(read_as, *scratch, text);
  }
  return faults;
}

Reading quick_repaired_reading(const Repair& repair, std::string_view bytes,
                               double limit) {
  Reading r;
  r.coding = repair.source;
  r.bytes = bytes;
  std::string scratch;
  const int faults = quick_repaired_decode(repair, bytes, &r.text, &scratch);
  return scored(std::move(r), faults, limit);
}

std::size_t whole_forms(std::string_view bytes, std::size_t size) {
  if (size >= bytes.size())
    return bytes.size();
  std::size_t cut = size;
  // Back to the start of the form the cut falls in.
  while (cut > 0 && is_continuation(static_cast<unsigned char>(bytes[cut])))
    --cut;
  return cut;
}

}  // namespace qirva::detect
