#ifndef QIRVA_DETECT_TRANSCODE_H_
#define QIRVA_DETECT_TRANSCODE_H_

#include <cstdint>
#include <string>
#include <string_view>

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
// BlockWriter attached to two anonymous in-memory files. Each call begins a
// fresh conversion without a substitution mode, so the shared state holds
// that call's records only; the streams are left closed.
class Transcoder {
 public:
  Transcoder();
  ~Transcoder();
  Transcoder(const Transcoder&) = delete;
  Transcoder& operator=(const Transcoder&) = delete;

  // False when the in-memory files could not be made; then every call fails.
  bool ready() const { return in_fd >= 0 && out_fd >= 0; }
  // Why they could not: the errno value of the last call that failed, or 0.
  int setup_error() const { return setup_errno; }

  // Decodes bytes as coding n's decode pass would. Returns 0, or the errno
  // value of what failed in the files (EIO where that set none).
  int decode(int n, std::string_view bytes, Text* text, DecodeFaults* faults);
  // Encodes text as coding n's encode pass would; returns as decode does.
  // *lossless is false when the encoder had to replace a character.
  int encode(int n, const Text& text, std::string* bytes, bool* lossless);

 private:
  int run(int n, bool decoding, std::string_view input, std::string* output);

  int setup_errno = 0;
  int in_fd = -1;
  int out_fd = -1;
};

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_TRANSCODE_H_
