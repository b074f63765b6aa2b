#ifndef QIRVA_CODINGS_NAMES_H_
#define QIRVA_CODINGS_NAMES_H_

namespace qirva {

// Coding F as result: one line per code point of the intermediate file, its
// name from char_names or "?", each ended by a line feed. A code point
// without a name is added to unconverted_chars, whatever substitution_mode.
void encode_names();

// Coding F as source: reads and writes nothing. The driver refuses F as a
// source, so this only fills the registry row.
void decode_none();

}  // namespace qirva

#endif  // QIRVA_CODINGS_NAMES_H_
