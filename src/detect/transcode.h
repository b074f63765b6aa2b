#ifndef QIRVA_DETECT_TRANSCODE_H_
#define QIRVA_DETECT_TRANSCODE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "state/state.h"

namespace qirva::detect {

// Text as the intermediate file holds it: one 16-bit code point a character.
using Text = std::u16string;

// What a decode pass left in the shared state about the bytes it read.
struct DecodeFaults {
  std::int64_t skipped = 0;   // UTF-8 lead bytes the decoder skipped
  std::int64_t unmapped = 0;  // source bytes that stand for no character
};

// Runs qirva's own coders on bytes in memory: the registry's decoder or
// encoder of a coding, with its table loaded, between BlockReader and
// BlockWriter attached to memory, so that a call makes no system call. Each
// call begins a fresh conversion without a substitution mode, so the shared
// state holds that call's records only; the streams are left closed.
class Transcoder {
 public:
  // Decodes bytes as coding n's decode pass would. Returns 0, or ENOMEM when
  // memory ran out.
  int decode(int n, std::string_view bytes, Text* text, DecodeFaults* faults);
  // Encodes text as coding n's encode pass would, in a substitution mode
  // (mode_none, mode_s, mode_u); returns as decode does. *lossless is false
  // when the encoder had to replace a character: unconverted_chars then
  // lists what it replaced.
  int encode(int n, const Text& text, std::string* bytes, bool* lossless,
             std::int32_t mode = mode_none);

 private:
  int run(int n, bool decoding, std::int32_t mode, std::string_view input,
          std::string* output);

  // The code units of the text between the passes, kept from call to call
  // so that their room is allocated once.
  std::string units;
};

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_TRANSCODE_H_
