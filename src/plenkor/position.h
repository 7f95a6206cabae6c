// File positions of the reader are signed 32-bit values, and a length read
// from a file is added to them as a 32-bit value: a length field that carries
// a position past 2^31 wraps it negative (seek() ignores it) and a length near
// 2^32 wraps it backwards. Unsigned arithmetic makes the wrap well defined.
#ifndef PLENKOR_POSITION_H
#define PLENKOR_POSITION_H

#include <cstdint>

namespace plenkor {

inline int32_t addpos(int32_t pos, uint32_t len) {
  return static_cast<int32_t>(static_cast<uint32_t>(pos) + len);
}

}  // namespace plenkor

#endif  // PLENKOR_POSITION_H
