// The buffering of a window's stream. A window refills at exactly the
// position asked for, so a reader moving forward through a file asks for
// nearly every byte twice and seeks backwards at every refill; served by the
// stream library, each of those seeks would cost system calls and a fresh
// read. ReadAhead instead reads large chunks and serves refills that lie
// inside the last chunk from memory, so a file is read from the system about
// once, in few calls. What the window holds and when it refills are not
// changed by it.
#ifndef PLENKOR_READAHEAD_H
#define PLENKOR_READAHEAD_H

#include <cstdint>
#include <cstdio>

namespace plenkor {

class ReadAhead {
 public:
  static constexpr int32_t kChunkSize = 64 * 1024;

  ReadAhead() = default;
  ~ReadAhead() { release(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // False when memory is short; the window then reads the stream directly.
  bool allocate();
  void release();
  bool allocated() const { return chunk_ != nullptr; }

  // Copies the `len` bytes at `pos` of a file of `filelength` bytes into
  // `dest`; false when the file does not deliver them all.
  bool read(std::FILE* file, int32_t filelength, int32_t pos, uint8_t* dest, uint16_t len);

 private:
  uint8_t* chunk_ = nullptr;
  int32_t chunkpos_ = 0;  // file position of chunk_[0]
  int32_t chunklen_ = 0;  // valid bytes in chunk_
};

}  // namespace plenkor

#endif  // PLENKOR_READAHEAD_H
