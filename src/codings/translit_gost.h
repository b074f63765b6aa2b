#ifndef QIRVA_CODINGS_TRANSLIT_GOST_H_
#define QIRVA_CODINGS_TRANSLIT_GOST_H_

#include "codings/seven_bit.h"

namespace qirva {

// Coding E: system B of GOST 7.79-2000, Latin letters, digraphs such as "zh"
// and "shh" and the grave accent.
extern const SevenBitSpelling translit_gost_spelling;

// Coding E as source and as result: the loops of seven_bit.h on
// translit_gost_spelling.
void decode_translit_gost();
void encode_translit_gost();

}  // namespace qirva

#endif  // QIRVA_CODINGS_TRANSLIT_GOST_H_
