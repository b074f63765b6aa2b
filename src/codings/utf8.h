#ifndef QIRVA_CODINGS_UTF8_H_
#define QIRVA_CODINGS_UTF8_H_

namespace qirva {

// Coding 1 as source: lenient UTF-8 (one- to three-byte forms) to the
// intermediate file. Raises utf8_skips for each lead byte 0xF0..0xFF.
void decode_utf8();

// Coding 1 as result: the intermediate file to UTF-8, one to three bytes per
// code point, surrogates included.
void encode_utf8();

}  // namespace qirva

#endif  // QIRVA_CODINGS_UTF8_H_
