#include "codings/names.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "registry/state.h"
#include "streams/block_file.h"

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

void encode_names() {
  // A direct index over char_names for this pass, so that each code point
  // costs one array lookup: entry c is one more than the position of c's
  // name in names, or 0 for a code point without a name.
  std::vector<const char*> names;
  names.reserve(char_names.size());
  std::unique_ptr<std::uint16_t[]> index(new std::uint16_t[0x10000]());
  for (const auto& [code_point, name] : char_names) {
    names.push_back(name);
    index[code_point & 0xFFFF] = static_cast<std::uint16_t>(names.size());
  }
  ReadCursor in(BlockReader);
  WriteCursor out(BlockWriter);
  for (;;) {
    int lo = in.get_byte();
    int hi = in.get_byte();
    if (in.at_end())
      return;
    int c = lo + 256 * hi;
    if (int i = index[c]; i != 0) {
      for (const char* p = names[i - 1]; *p != '\0'; ++p)
        out.put_byte(static_cast<unsigned char>(*p));
    } else {
      unconverted_chars[c] = 1;
      out.put_byte('?');
    }
    out.put_byte('\n');
  }
}

void decode_none() {}

}  // namespace qirva
