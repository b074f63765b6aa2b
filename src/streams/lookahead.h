#ifndef QIRVA_STREAMS_LOOKAHEAD_H_
#define QIRVA_STREAMS_LOOKAHEAD_H_

#include <cstdint>

#include "streams/block_file.h"

namespace qirva {

// The bytes a coding has read ahead of the character it is deciding on. Each
// coding that reads ahead owns one as a local and empties it per attempt.
struct LookaheadBuffer {
  std::uint8_t bytes[pushback_size];
  int count = 0;

  void clear() { count = 0; }
};

// Reads one byte from BlockReader into byte. Unless that read met the end of
// the input, the byte (0 included) is also appended to buf.
inline void read_append(LookaheadBuffer& buf, int& byte) {
  byte = BlockReader.get_byte();
  if (BlockReader.at_end)
    return;
  buf.bytes[buf.count++] = static_cast<std::uint8_t>(byte);
}

// Pushes the bytes of buf back on BlockReader, last first, so that they are
// read again in their order, ahead of anything pushed back earlier. An empty
// buffer leaves at_end as it was.
inline void unread_string(const LookaheadBuffer& buf) {
  for (int i = buf.count - 1; i >= 0; --i)
    BlockReader.unget_byte(buf.bytes[i]);
}

}  // namespace qirva

#endif  // QIRVA_STREAMS_LOOKAHEAD_H_
