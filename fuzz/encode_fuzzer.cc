// Fuzz target for one family of encoders, built once per family with
// -DFUZZ_FAMILY=<the family's name in the registry>, e.g. -DFUZZ_FAMILY=ucs2
// for the codings 0 and G.
//
// Input: a mode byte ("s", "u", anything else for none), a coding byte when
// the family has more than one coding (its letter, "5" or "A", or any byte,
// taken modulo the count), then intermediate-file units, low byte first (an
// odd last byte is dropped, as the encoders drop it). The units go to a file
// in a private directory and run through the real BlockReader and
// BlockWriter, whose block the fuzz build shrinks so that characters and
// the escapes and substitutions written for them straddle block edges.
//
// Invariants checked (a violation prints the input in hex and aborts):
// - no sanitizer report;
// - the encoder's stretches, at each vector width the processor has (its
//   kernels' and none), write the same bytes and leave the same records as
//   its checked path alone;
// - the pushback stack never holds more than 12 bytes (the assertion in
//   unget_byte: fuzz builds keep assertions on), and the encoder returns only
//   at the end of its input, with the stack empty;
// - no descriptor is left open;
// - 0, G: the output is the units cut to an even length, for G with the
//   bytes of each pair exchanged;
// - 1: decoding the output gives back the units, with no skip;
// - 2..B: each unit is written as its byte when the coding has one, and
//   otherwise as the missing-character policy says ("?" and recorded, the
//   substitution text in mode s, the escape in mode u); decoding the output
//   gives back every unit the coding holds, outside mode s, and in mode u
//   every unit, unless the units themselves spell out an escape;
// - C, D, E: every byte written is seven-bit, and Cyrillic letters picked by
//   the units survive encoding and decoding (see check_letters_round_trip
//   for what each coding loses);
// - F: one line per unit, its name or "?", and exactly the units without a
//   name are recorded as not converted.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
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

bool is_hex_digit(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// True when the units hold "[U+", four digits and "]" as characters: a
// decoder in mode u reads those back as one character.
bool spells_an_escape(const std::vector<int>& cps) {
  for (std::size_t i = 0; i + 8 <= cps.size(); ++i) {
    if (cps[i] == '[' && cps[i + 1] == 'U' && cps[i + 2] == '+' &&
        is_hex_digit(cps[i + 3]) && is_hex_digit(cps[i + 4]) &&
        is_hex_digit(cps[i + 5]) && is_hex_digit(cps[i + 6]) &&
        cps[i + 7] == ']')
      return true;
  }
  return false;
}

void check_two_byte(int coding, const std::string& units,
                    const std::string& out) {
  check(out == two_byte_model(coding, units),
        "two-byte encoder changed the text");
}

void check_utf8(const std::string& units, const std::string& out) {
  std::string whole = units.substr(0, units.size() & ~std::size_t{1});
  check(decode(coding::utf8, out) == whole,
        "UTF-8 output does not decode to the units");
  check(utf8_skips == 0, "UTF-8 output has a byte 0xF0..0xFF in lead place");
}

void check_single_byte(int coding, int mode, const std::vector<int>& cps,
                       const std::string& out) {
  // The byte of each code point, found the plain way: the last byte whose
  // table entry it is.
  std::map<int, int> bytes{{0, 0}};
  for (int b = 1; b < 256; ++b) {
    if (byte_to_unicode[b] != 0)
      bytes[byte_to_unicode[b]] = b;
  }
  auto byte_of = [&bytes](int c) {
    auto found = bytes.find(c);
    return found != bytes.end() ? found->second : -1;
  };
  std::string expected;
  std::map<std::int32_t, char> recorded;
  for (int c : cps) {
    if (byte_of(c) >= 0) {
      expected += static_cast<char>(byte_of(c));
    } else if (mode == mode_u) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "[U+%04X]",
                    static_cast<unsigned>(c));
      expected += escape;
    } else if (mode == mode_s && substitutions.count(c) != 0) {
      expected += substitutions.at(c);
    } else {
      expected += '?';
      recorded[c] = 1;
    }
  }
  check(out == expected, "a unit is not written as its byte or its policy");
  check(unconverted_chars == recorded,
        "the units recorded as not converted are not the ones replaced");
  if (mode == mode_s)
    return;
  std::vector<int> back = code_points_of(decode(coding, out));
  if (mode == mode_u) {
    if (!spells_an_escape(cps))
      check(back == cps, "mode u output does not decode to the units");
    return;
  }
  check(back.size() == cps.size(), "not one character per byte");
  for (std::size_t i = 0; i < cps.size(); ++i) {
    int c = cps[i];
    check(back[i] == (byte_of(c) >= 0 ? c : '?'),
          "a unit the coding holds did not come back");
  }
}

void check_names(const std::vector<int>& cps, const std::string& out) {
  std::string expected;
  std::map<std::int32_t, char> recorded;
  for (int c : cps) {
    auto found = char_names.find(c);
    if (found != char_names.end()) {
      expected += found->second;
    } else {
      expected += '?';
      recorded[c] = 1;
    }
    expected += '\n';
  }
  check(out == expected, "a line is not the name of its unit");
  check(unconverted_chars == recorded,
        "the units recorded are not the ones without a name");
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
  const std::string units(reinterpret_cast<const char*>(setup.payload),
                          setup.payload_size);
  const std::vector<int> cps = code_points_of(units);
  const std::string out = encode_both_ways(setup.coding, units);
  switch (target_family) {
    case qirva::Family::ucs2:
      check_two_byte(setup.coding, units, out);
      break;
    case qirva::Family::utf8:
      check_utf8(units, out);
      break;
    case qirva::Family::koi7:
    case qirva::Family::translit_koi7:
    case qirva::Family::translit_gost: {
      for (char b : out)
        check((b & 0x80) == 0, "a seven-bit encoder wrote a byte above 0x7F");
      std::vector<int> letters;
      for (int c : cps)
        letters.push_back(cyrillic_letter(static_cast<unsigned>(c)));
      check_letters_round_trip(setup.coding, letters);
      break;
    }
    case qirva::Family::names:
      check_names(cps, out);
      break;
    case qirva::Family::single_byte:
      check_single_byte(setup.coding, setup.mode, cps, out);
      break;
  }
  end_run();
  return 0;
}
