#ifndef QIRVA_CODINGS_TRANSLIT_GOST_H_
#define QIRVA_CODINGS_TRANSLIT_GOST_H_

namespace qirva {

// Coding E as source: Latin letters, digraphs such as "zh" and "shh" and the
// grave accent read as Cyrillic letters, the longest digraph first; everything
// else below 0x80 as itself. Flags 80-FF in unmapped_bytes and reads escapes
// back in mode u.
void decode_translit_gost();

// Coding E as result: each of the 66 letters as its sequence in the letter
// table, ASCII as itself, anything else through the missing-character policy.
void encode_translit_gost();

}  // namespace qirva

#endif  // QIRVA_CODINGS_TRANSLIT_GOST_H_
