#include "archive/mixed.h"

#include "detect/engine.h"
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

// Whether the run reads clearly better in another coding than in coding.
bool reads_otherwise(detect::Transcoder& transcoder, std::string_view run,
                     int coding, int* other) {
  const detect::Evaluation e = detect::evaluate(transcoder, run, false, false);
  const detect::Reading* own = nullptr;
  for (const detect::Reading& r : e.readings) {
    if (r.coding == coding)
      own = &r;
  }
  if (own == nullptr || e.readings.empty())
    return false;
  const detect::Reading& best = e.readings.front();
  if (best.coding == coding || best.text == own->text ||
      !detect::reads_as_russian(best))
    return false;
  if (own->bits() - best.bits() < detect::clear_bits)
    return false;
  *other = best.coding;
  return true;
}

}  // namespace

OtherPart find_other_coding(detect::Transcoder& transcoder,
                            std::string_view bytes, int coding) {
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
      if (reads_otherwise(transcoder, bytes.substr(run_start, end - run_start),
                          coding, &other)) {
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
