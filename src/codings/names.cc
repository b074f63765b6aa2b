#include "codings/names.h"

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
  for (;;) {
    int lo = BlockReader.get_byte();
    int hi = BlockReader.get_byte();
    if (BlockReader.at_end)
      return;
    int c = lo + 256 * hi;
    auto name = char_names.find(c);
    if (name != char_names.end()) {
      for (const char* p = name->second; *p != '\0'; ++p)
        BlockWriter.put_byte(static_cast<unsigned char>(*p));
    } else {
      unconverted_chars[c] = 1;
      BlockWriter.put_byte('?');
    }
    BlockWriter.put_byte('\n');
  }
}

void decode_none() {}

}  // namespace qirva
