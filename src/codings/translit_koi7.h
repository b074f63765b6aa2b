#ifndef QIRVA_CODINGS_TRANSLIT_KOI7_H_
#define QIRVA_CODINGS_TRANSLIT_KOI7_H_

#include "codings/seven_bit.h"

namespace qirva {

// Coding D: the Latin letter of a letter's KOI-7 byte with the case
// exchanged, and bracket forms such as "<sh>" for the fourteen letters that
// have no Latin one.
extern const SevenBitSpelling translit_koi7_spelling;

// Coding D as source and as result: the loops of seven_bit.h on
// translit_koi7_spelling.
void decode_translit_koi7();
void encode_translit_koi7();

}  // namespace qirva

#endif  // QIRVA_CODINGS_TRANSLIT_KOI7_H_
