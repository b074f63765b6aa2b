#ifndef QIRVA_DRIVER_DRIVER_H_
#define QIRVA_DRIVER_DRIVER_H_

#include <cstdint>

#include "state/state.h"

namespace qirva {

// The whole program: parses the command line, prints the usage text, the
// version line or an error, or runs one conversion. Returns the exit status.
int real_main(int argc, char** argv);

// What the translation argument asks for.
struct Translation {
  int source = 0;  // coding numbers, as the letters give them
  int result = 0;
  std::int32_t mode = mode_none;  // mode_s for "s", mode_u for "u"
};

// Reads a translation such as "52s". On failure returns false with the number
// that the message "%dIncorrect translation mode" shows in *number. Changes no
// shared state: setting the mode is the caller's.
bool parse_translation(const char* text, Translation* out, int* number);

// What the program prints for "--help" and when run without arguments: the
// command line, then each coding's letter and label in two columns at tab
// stops of eight.
extern const char usage_text[];

}  // namespace qirva

#endif  // QIRVA_DRIVER_DRIVER_H_
