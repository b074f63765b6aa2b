// Fuzz target for one family of decoders, built once per family with
// -DFUZZ_FAMILY=<the family's name in the registry>, e.g.
// -DFUZZ_FAMILY=single_byte for the codings 2 to B.
//
// Input: a mode byte ("s", "u", anything else for none), a coding byte when
// the family has more than one coding (its letter, "5" or "A", or any byte,
// taken modulo the count), then the source bytes. The source goes to a file
// in a private directory and runs through the real BlockReader and
// BlockWriter, whose block the fuzz build shrinks so that sequences, escapes
// and pushed-back bytes straddle block edges.
//
// Invariants checked (a violation prints the input in hex and aborts):
// - no sanitizer report;
// - the decoder's stretches, at each vector width the processor has (its
//   kernels' and none), write the same bytes and leave the same records as
//   its checked path alone;
// - the pushback stack never holds more than 12 bytes (the assertion in
//   unget_byte: fuzz builds keep assertions on), and the decoder returns
//   only at the end of its input, with the stack empty;
// - the decoder writes an even number of bytes;
// - no descriptor is left open;
// - 0, G: the output is the input cut to an even length, for G with the
//   bytes of each pair exchanged;
// - 1: at most one character per source byte, at most one skip per byte
//   0xF0..0xFF, and encoding the characters and decoding them again gives
//   them back (the encoder writes the one form the decoder reads exactly);
// - 2..B outside mode u: one character per byte, and encoding what was
//   decoded gives back every byte that stands for a character ("?" for the
//   others, flagged in unmapped_bytes);
// - C outside mode u: one character per byte, and encoding and decoding them
//   again gives them back, but for U+00A4 (from "$"), which KOI-7 lacks;
// - C, D, E: the Cyrillic letters among the characters survive encoding and
//   decoding (see check_letters_round_trip for what each coding loses).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "registry/registry.h"
#include "state/state.h"

#ifndef FUZZ_FAMILY
#error "build with -DFUZZ_FAMILY=<a member of qirva::Family>"
#endif

namespace qirva::fuzz {
namespace {

constexpr Family target_family = Family::FUZZ_FAMILY;

void check_two_byte(int coding, const std::string& source,
                    const std::string& units) {
  check(units == two_byte_model(coding, source),
        "two-byte decoder changed the text");
}

void check_utf8(const std::string& source, const std::string& units) {
  std::size_t leads = 0;
  for (char b : source)
    leads += static_cast<std::uint8_t>(b) >= 0xF0;
  check(units.size() / 2 <= source.size(), "more characters than bytes");
  check(utf8_skips >= 0 && static_cast<std::size_t>(utf8_skips) <= leads,
        "more skips than bytes 0xF0..0xFF");
  std::string again = decode(coding::utf8, encode(coding::utf8, units));
  check(again == units, "UTF-8 of the characters does not decode to them");
}

void check_single_byte(int coding, int mode, const std::string& source,
                       const std::string& units) {
  if (mode == mode_u) {
    check(units.size() / 2 <= source.size(), "more characters than bytes");
    return;
  }
  check(units.size() == 2 * source.size(), "not one character per byte");
  // Read now: the encode pass loads the same table again.
  std::int32_t table[256];
  std::copy(byte_to_unicode, byte_to_unicode + 256, table);
  std::string back = encode(coding, units);
  check(back.size() == source.size(), "not one byte per character");
  for (std::size_t i = 0; i < source.size(); ++i) {
    int b = static_cast<std::uint8_t>(source[i]);
    bool stands_for_a_character = b == 0 || table[b] != 0;
    if (stands_for_a_character) {
      check(static_cast<std::uint8_t>(back[i]) == b,
            "a byte of a character did not come back");
    } else {
      check(back[i] == '?' && unmapped_bytes[b] == 1,
            "a byte of no character is not a flagged \"?\"");
    }
  }
}

void check_koi7(int mode, const std::string& source, const std::string& units) {
  if (mode == mode_u)
    return;
  std::vector<int> cps = code_points_of(units);
  check(cps.size() == source.size(), "not one character per byte");
  std::vector<int> again =
      code_points_of(decode(coding::koi7, encode(coding::koi7, units)));
  check(again.size() == cps.size(), "KOI-7 round trip changed the length");
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] != 0x00A4)
      check(again[i] == cps[i], "KOI-7 round trip changed a character");
  }
}

}  // namespace
}  // namespace qirva::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace qirva::fuzz;
  RunSetup setup;
  if (!parse_setup(data, size, target_family, &setup))
    return 0;
  begin_run(data, size, setup.mode);
  const std::string source(reinterpret_cast<const char*>(setup.payload),
                           setup.payload_size);
  const std::string units = decode_both_ways(setup.coding, source);
  switch (target_family) {
    case qirva::Family::ucs2:
      check_two_byte(setup.coding, source, units);
      break;
    case qirva::Family::utf8:
      check_utf8(source, units);
      break;
    case qirva::Family::koi7:
    case qirva::Family::translit_koi7:
    case qirva::Family::translit_gost:
      if (target_family == qirva::Family::koi7)
        check_koi7(setup.mode, source, units);
      {
        std::vector<int> letters;
        for (int c : code_points_of(units)) {
          if (is_cyrillic_letter(c))
            letters.push_back(c);
        }
        check_letters_round_trip(setup.coding, letters);
      }
      break;
    case qirva::Family::single_byte:
      check_single_byte(setup.coding, setup.mode, source, units);
      break;
    case qirva::Family::names:  // a result coding only: no decode target
      break;
  }
  end_run();
  return 0;
}
