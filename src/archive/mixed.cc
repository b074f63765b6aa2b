#include "archive/mixed.h"

#include "detect/engine.h"
#include "detect/model.h"
#include "detect/tuning.h"
#include "registry/registry.h"

namespace qirva::archive {

namespace {

// The bytes from 0x80 on that a run of lines holds before it is judged: a
// few words of Russian, which tell one byte table from another clearly.
constexpr std::size_t run_high_bytes = 48;

bool has_lines(int coding) {
  return codings[coding].family == Family::single_byte ||
         codings[coding].family == Family::utf8;
}

// Reads bytes in a coding with lines for the model: the characters, and
// the bytes that are none (unmapped, or ill-formed UTF-8) as faults. Made
// here from the tables, not by the coders, since a file is judged in many
// short runs.
detect::Reading quick_reading(int coding, std::string_view bytes,
                              double limit = 1e300) {
  detect::Reading r;
  r.coding = coding;
  r.bytes = bytes;
  int faults = 0;
  if (codings[coding].family == Family::single_byte) {
    const CodeTable& table = *codings[coding].table;
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      const std::int32_t u = b < 0x80 ? b : table[b - 0x80];
      if (u > 0 || b == 0)
        r.text.push_back(static_cast<char16_t>(u));
      else
        ++faults;
    }
  } else {
    faults = detect::ill_formed_utf8(bytes, false);
    for (std::size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      const std::size_t n = b < 0x80 ? 1 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (n == 1 || i + n > bytes.size()) {
        if (b < 0x80)
          r.text.push_back(b);
        ++i;
        continue;
      }
      std::uint32_t u = b & (n == 2 ? 0x1F : 0x0F);
      for (std::size_t k = 1; k < n; ++k)
        u = (u << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      r.text.push_back(static_cast<char16_t>(u));
      i += n;
    }
  }
  r.structure_bits = detect::fault_bits * faults;
  r.score = detect::score_text(r.text, limit - r.structure_bits);
  return r;
}

// Whether the run reads clearly better as Russian text in another coding
// than in coding, and as another text.
bool reads_otherwise(std::string_view run, int coding, int* other) {
  const detect::Reading own = quick_reading(coding, run);
  for (int n : detect::candidate_codings()) {
    if (n == coding || !has_lines(n))
      continue;
    // Scoring stops as soon as the reading cannot win.
    const detect::Reading r =
        quick_reading(n, run, own.bits() - detect::clear_bits);
    if (own.bits() - r.bits() >= detect::clear_bits && r.text != own.text &&
        detect::reads_as_russian(r)) {
      *other = n;
      return true;
    }
  }
  return false;
}

}  // namespace

OtherPart find_other_coding(std::string_view bytes, int coding) {
  OtherPart part;
  if (!has_lines(coding))
    return part;
  std::size_t line = 1;
  std::size_t run_start = 0;
  std::size_t run_line = 1;
  std::size_t high = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    std::size_t line_high = 0;
    for (std::size_t i = at; i < end; ++i)
      line_high += static_cast<unsigned char>(bytes[i]) >= 0x80 ? 1 : 0;
    if (high == 0) {
      // A run starts at its first line with such bytes.
      run_start = at;
      run_line = line;
    }
    high += line_high;
    const bool last = end >= bytes.size();
    if (high >= run_high_bytes || (last && high > 0)) {
      int other = 0;
      if (reads_otherwise(bytes.substr(run_start, end - run_start), coding,
                          &other)) {
        part.found = true;
        part.first_line = run_line;
        part.last_line = line;
        part.coding = other;
        return part;
      }
      high = 0;
    }
    at = end;
    ++line;
  }
  return part;
}

}  // namespace qirva::archive
