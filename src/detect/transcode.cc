/*
 * Converts between byte strings and 16-bit text by running the shared coders over streams attached
 * to memory; decode and encode both go through run, with units holding the little-endian form
 * between them.
 */
#include "detect/transcode.h"

#include "registry/registry.h"
#include "state/state.h"
#include "streams/block_file.h"

namespace qirva::detect {

int Transcoder::run(int n, bool decoding, std::int32_t mode,
                    std::string_view input, std::string* output) {
  // Input must not view output's own storage, since this clears it before the coder reads.
  output->clear();
  prepare_next_state(mode);
  BlockReader.attach_read_memory(input.data(), input.size());
  BlockWriter.attach_write_memory(output);
  if (decoding)
    run_decoder(n);
  else
    run_encoder(n);
  BlockWriter.close_write();
  BlockReader.close_read();
  return BlockWriter.write_error();
}

int Transcoder::decode(int n, std::string_view bytes, Text* text,
                       DecodeFaults* faults) {
  // On an error, text and faults keep their earlier values.
  if (int err = run(n, true, mode_none, bytes, &units); err != 0)
    return err;
  // The units are little-endian, as in the intermediate file.
  text->resize(units.size() / 2);
  // Bytes 10 04 give 0x0410; without the unsigned casts, a low byte from 0x80 on could sign-extend
  // over the high one.
  for (std::size_t i = 0; i < text->size(); ++i) {
    (*text)[i] = static_cast<char16_t>(
        static_cast<unsigned char>(units[2 * i]) |
        (static_cast<unsigned char>(units[2 * i + 1]) << 8));
  }
  faults->skipped = utf8_skips;
  faults->unmapped = 0;
  // Counts occurrences, not distinct values: a byte found five times adds its table entry five
  // times.
  for (char b : bytes)
    faults->unmapped += unmapped_bytes[static_cast<unsigned char>(b)];
  return 0;
}

int Transcoder::encode(int n, const Text& text, std::string* bytes,
                       bool* lossless, std::int32_t mode) {
  units.resize(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    units[2 * i] = static_cast<char>(text[i] & 0xFF);
    units[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  // On an error, *lossless is left unset.
  if (int err = run(n, false, mode, units, bytes); err != 0)
    return err;
  *lossless = unconverted_chars.empty();
  return 0;
}

}  // namespace qirva::detect
