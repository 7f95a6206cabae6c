// File positions of the reader are signed 32-bit values, and a length read
// from a file is added to them without wrapping: a sum past 2^31 - 1 stays
// there, beyond the end of any file the reader can open. A length that runs
// past the end of the file then always leads to the end-of-file error of a
// read there, however large it is, instead of back into the file.
#ifndef PLENKOR_POSITION_H
#define PLENKOR_POSITION_H

#include <cstdint>

namespace plenkor {

constexpr int32_t kPositionLimit = INT32_MAX;

inline int32_t addpos(int32_t pos, uint32_t len) {
  const int64_t sum = int64_t{pos} + len;
  return sum > kPositionLimit ? kPositionLimit : static_cast<int32_t>(sum);
}

}  // namespace plenkor

#endif  // PLENKOR_POSITION_H
