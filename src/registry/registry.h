#ifndef QIRVA_REGISTRY_REGISTRY_H_
#define QIRVA_REGISTRY_REGISTRY_H_

#include "data/code_tables.h"

namespace qirva {

// A decoder reads BlockReader to its end and writes the intermediate file to
// BlockWriter; an encoder does the reverse. Neither takes nor returns
// anything: what they need besides the streams is in the shared state.
using Coder = void (*)();

inline constexpr int coding_count = 17;
inline constexpr int names_coding = 15;  // F: a result coding only

// Indexed by coding number. A null entry is a coding this build does not
// convert; the driver refuses it like an unknown letter.
extern const Coder decoders[coding_count];
extern const Coder encoders[coding_count];
// The coding's byte table, or null for the codings without one.
extern const CodeTable* const code_tables[coding_count];
// The label the usage text gives each coding.
extern const char* const coding_labels[coding_count];

// Copies coding n's table, if it has one, into byte_to_unicode[128..255].
void load_code_table(int n);

}  // namespace qirva

#endif  // QIRVA_REGISTRY_REGISTRY_H_
