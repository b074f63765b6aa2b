#ifndef QIRVA_CODINGS_KOI7_H_
#define QIRVA_CODINGS_KOI7_H_

#include "codings/seven_bit.h"

namespace qirva {

// Coding C: each letter as its KOI8-R byte with the top bit cleared, so that
// yo and capital yo land on "#" and "3", which read back as those signs;
// "$" reads as U+00A4.
extern const SevenBitSpelling koi7_spelling;

// Coding C as source and as result: the loops of seven_bit.h on
// koi7_spelling.
void decode_koi7();
void encode_koi7();

}  // namespace qirva

#endif  // QIRVA_CODINGS_KOI7_H_
