#ifndef QIRVA_CODINGS_UCS2_H_
#define QIRVA_CODINGS_UCS2_H_

namespace qirva {

// Coding 0, decoder and encoder alike: copies byte pairs from BlockReader to
// BlockWriter unchanged. A lone last byte is dropped.
void copy_ucs2le();

// Coding G, decoder and encoder alike: copies byte pairs with the two bytes
// of each pair exchanged. A lone last byte is dropped.
void swap_utf16be();

}  // namespace qirva

#endif  // QIRVA_CODINGS_UCS2_H_
