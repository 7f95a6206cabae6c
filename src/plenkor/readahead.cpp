#include "plenkor/readahead.h"

#include <sys/types.h>

#include <cstdlib>
#include <cstring>

namespace plenkor {

bool ReadAhead::allocate() {
  if (chunk_ == nullptr) chunk_ = static_cast<uint8_t*>(std::malloc(kChunkSize));
  chunklen_ = 0;
  return chunk_ != nullptr;
}

void ReadAhead::release() {
  std::free(chunk_);
  chunk_ = nullptr;
  chunklen_ = 0;
}

bool ReadAhead::read(std::FILE* file, int32_t filelength, int32_t pos, uint8_t* dest,
                     uint16_t len) {
  const int64_t chunkend = int64_t{chunkpos_} + chunklen_;
  if (pos >= chunkpos_ && pos + int64_t{len} <= chunkend) {
    std::memcpy(dest, chunk_ + (pos - chunkpos_), len);
    return true;
  }
  if (fseeko(file, pos, SEEK_SET) != 0) return false;
  // A look somewhere else (at the next chunk's tag, say) is read alone and
  // leaves the chunk in place for the reading to come back to.
  const bool continues = chunklen_ == 0 || (pos >= chunkpos_ && pos <= chunkend);
  if (!continues) return std::fread(dest, len, 1, file) == 1;
  // Only what the file still holds is asked for, so a small file costs a
  // single read and no read at its end.
  const int64_t rest = int64_t{filelength} - pos;
  const auto want = static_cast<size_t>(rest < kChunkSize ? rest : kChunkSize);
  chunkpos_ = pos;
  chunklen_ = static_cast<int32_t>(std::fread(chunk_, 1, want, file));
  if (chunklen_ < len) return false;
  std::memcpy(dest, chunk_, len);
  return true;
}

}  // namespace plenkor
