#ifndef QIRVA_DRIVER_REPORT_H_
#define QIRVA_DRIVER_REPORT_H_

namespace qirva {

// Writes on standard error what the run could not carry over: the UTF-8
// skips, the source bytes that stand for no character, and the characters
// the result coding cannot hold, each part one line and left out when empty.
// Reads utf8_skips, unmapped_bytes, unconverted_chars, char_names and
// byte_of_char; source is the run's source coding number.
void write_report(int source);

}  // namespace qirva

#endif  // QIRVA_DRIVER_REPORT_H_
