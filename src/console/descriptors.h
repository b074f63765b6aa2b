#ifndef QIRVA_CONSOLE_DESCRIPTORS_H_
#define QIRVA_CONSOLE_DESCRIPTORS_H_

namespace qirva {

// Keeps every file a program opens after this call off descriptors 0, 1 and
// 2. A standard descriptor that is closed is taken by /dev/null, opened the
// wrong way round, so that using it fails as it would have, instead of
// reading or writing a file the program opened for something else.
void reserve_standard_descriptors();

}  // namespace qirva

#endif  // QIRVA_CONSOLE_DESCRIPTORS_H_
