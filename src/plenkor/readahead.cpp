#include "plenkor/readahead.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace plenkor {

namespace {

// Up to `len` bytes at `pos`, fewer only at the end of the file or on an
// error. They are read at the position itself, in one system call for most
// files, whatever the stream's own position; a stream that cannot be read so,
// such as a pipe, is sought and read.
size_t readat(std::FILE* file, int32_t pos, uint8_t* dest, size_t len) {
  size_t done = 0;
  while (done < len) {
    const ssize_t n = pread(fileno(file), dest + done, len - done, pos + static_cast<off_t>(done));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      return done;
    } else if (errno != EINTR) {
      break;
    }
  }
  if (done == len) return done;
  if (fseeko(file, pos + static_cast<off_t>(done), SEEK_SET) != 0) return done;
  return done + std::fread(dest + done, 1, len - done, file);
}

}  // namespace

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
  // A look somewhere else (at the next chunk's tag, say) is read alone and
  // leaves the chunk in place for the reading to come back to.
  const bool continues = chunklen_ == 0 || (pos >= chunkpos_ && pos <= chunkend);
  if (!continues) return readat(file, pos, dest, len) == len;
  // Only what the file still holds is asked for, so a small file costs a
  // single read and no read at its end.
  const int64_t rest = int64_t{filelength} - pos;
  const auto want = static_cast<size_t>(rest < kChunkSize ? rest : kChunkSize);
  chunkpos_ = pos;
  chunklen_ = static_cast<int32_t>(readat(file, pos, chunk_, want));
  if (chunklen_ < len) return false;
  std::memcpy(dest, chunk_, len);
  return true;
}

}  // namespace plenkor
