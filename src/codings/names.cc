#include "codings/names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "state/state.h"
#include "streams/cursors.h"

// Coding F, Unicode names: a listing, not a text coding.
//
//   intermediate:  lo hi   lo hi   ...
//   result:        NAME 0A   NAME 0A   ...   ("?" 0A for a code point
//                                             without a name)
//
// Every code point gets its own line, line feeds and carriage returns
// included, so the listing cannot be read back: F is a result coding only.
// Mode s and mode u change nothing here. A name can itself begin with "?"
// (the private-use box pieces), so only unconverted_chars tells a missing
// name from a present one.

namespace qirva {

namespace {

struct Name {
  const char* text;
  int length;
};

// Writes the line of one code point through put_byte of a cursor or of a
// stretch.
template <typename Output>
void put_line(Output& out, const Name& name) {
  for (int k = 0; k < name.length; ++k)
    out.put_byte(static_cast<unsigned char>(name.text[k]));
  out.put_byte('\n');
}

}  // namespace

void encode_names() {
  // A direct index over char_names for this pass, so that each code point
  // costs one array lookup: entry c is one more than the position of c's
  // name in names, or 0 for a code point without a name. A name is kept with
  // its length, so that writing it needs no test for its end.
  std::vector<Name> names;
  names.reserve(char_names.size() + 1);
  // Entry 0 stands for a code point without a name.
  names.push_back({"?", 1});
  std::unique_ptr<std::uint16_t[]> index(new std::uint16_t[0x10000]());
  int longest = 1;
  for (const auto& [code_point, name] : char_names) {
    index[code_point & 0xFFFF] = static_cast<std::uint16_t>(names.size());
    int length = static_cast<int>(std::strlen(name));
    names.push_back({name, length});
    longest = std::max(longest, length);
  }
  // A line fits the output block whatever its name.
  run_units(2, longest + 1, [&names, &index](auto& in, auto& out) {
    int lo = in.get_byte();
    int hi = in.get_byte();
    if (in.at_end())
      return false;
    int c = lo + 256 * hi;
    int i = index[c];
    if (i == 0) [[unlikely]] {
      unconverted_chars[c] = 1;
      put_line(out, names[i]);
      return !in_stretch_v<decltype(out)>;
    }
    put_line(out, names[i]);
    return true;
  });
}

void decode_none() {}

}  // namespace qirva
