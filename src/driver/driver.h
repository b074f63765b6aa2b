#ifndef QIRVA_DRIVER_DRIVER_H_
#define QIRVA_DRIVER_DRIVER_H_

namespace qirva {

// The whole program: parses the command line, prints the usage text, the
// version line or an error, or runs one conversion. Returns the exit status.
int real_main(int argc, char** argv);

// What the translation argument asks for.
struct Translation {
  int source = 0;  // coding numbers, as the letters give them
  int result = 0;
  int mode = 0;  // 0, 1 for "s", 2 for "u"
};

// Reads a translation such as "52s". On failure returns false with the number
// that the message "%dIncorrect translation mode" shows in *number. Changes no
// shared state: setting the mode is the caller's.
bool parse_translation(const char* text, Translation* out, int* number);

// The number a coding letter stands for. The byte is taken as signed, so that
// bytes from 0x80 give negative numbers.
int coding_number(char letter);

}  // namespace qirva

#endif  // QIRVA_DRIVER_DRIVER_H_
