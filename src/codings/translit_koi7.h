#ifndef QIRVA_CODINGS_TRANSLIT_KOI7_H_
#define QIRVA_CODINGS_TRANSLIT_KOI7_H_

namespace qirva {

// Coding D as source: Latin letters read as the Cyrillic letters of KOI-7
// with the case exchanged, bracket forms such as "<sh>" as the fourteen
// letters that have no Latin one, everything else below 0x80 as itself.
// Flags 80-FF in unmapped_bytes and reads escapes back in mode u.
void decode_translit_koi7();

// Coding D as result: each of the 66 letters as its form in the letter
// table, ASCII as itself, anything else through the missing-character policy.
void encode_translit_koi7();

}  // namespace qirva

#endif  // QIRVA_CODINGS_TRANSLIT_KOI7_H_
