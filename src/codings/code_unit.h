#ifndef QIRVA_CODINGS_CODE_UNIT_H_
#define QIRVA_CODINGS_CODE_UNIT_H_

#include <bit>
#include <cstdint>
#include <cstring>

namespace qirva {

// Writes code unit c (0..0xFFFF) as the intermediate file holds it, low byte
// first, through put_byte of a cursor or of a stretch. On a little-endian
// host the two bytes are read from the unit's own memory: that is the form
// in which the compiler sees that the two writes can be one.
template <typename Output>
inline void put_unit(Output& out, int c) {
  if constexpr (std::endian::native == std::endian::little) {
    const auto unit = static_cast<std::uint16_t>(c);
    unsigned char bytes[2];
    std::memcpy(bytes, &unit, sizeof bytes);
    int lo = bytes[0];
    int hi = bytes[1];
    out.put_byte(lo);
    out.put_byte(hi);
  } else {
    out.put_byte(c & 0xFF);
    out.put_byte((c >> 8) & 0xFF);
  }
}

}  // namespace qirva

#endif  // QIRVA_CODINGS_CODE_UNIT_H_
