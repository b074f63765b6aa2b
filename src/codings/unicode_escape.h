#ifndef QIRVA_CODINGS_UNICODE_ESCAPE_H_
#define QIRVA_CODINGS_UNICODE_ESCAPE_H_

namespace qirva {

// In mode u, with byte the "[" a decoder has just read, tries to read the
// rest of an escape "[U+XXXX]" (four upper-case hex digits) from BlockReader.
// On success byte becomes 0 and code_point the escape's value. On failure
// both stay as they were and every byte read after the "[" is given back to
// the reader, to be read again in order. Outside mode u, or for any other
// byte, reads nothing.
void read_unicode_escape(int& byte, int& code_point);

}  // namespace qirva

#endif  // QIRVA_CODINGS_UNICODE_ESCAPE_H_
