// The lowest layer of the record database: one named file, read and written
// at positions as raw bytes, little-endian integers of 8, 16 and 32 bits and
// NUL-terminated strings. The bytes pass through a cache of pages
// (pagecache.h), which holds a file of up to 1 GB whole; changed pages are
// written back when evicted and when the file is closed, and a closed file
// is synced to its storage.
//
// Positions and lengths are signed 32-bit byte offsets from the start of the
// file; one request moves at most 65535 bytes. Every failure is answered with
// a result code (result.h); only the write watch ever prints.
#ifndef KORVEX_ZRDB_BLOCKFILE_H
#define KORVEX_ZRDB_BLOCKFILE_H

#include <cstdint>
#include <cstdio>
#include <optional>

#include "zrdb/pagecache.h"
#include "zrdb/result.h"

namespace korvex {

// Open modes. Mode 0 only remembers a name; only mode 2 allows writes.
inline constexpr int16_t kZrModeClosed = 0;
inline constexpr int16_t kZrModeReadOnly = 1;
inline constexpr int16_t kZrModeUpdate = 2;

class BlockFile {
 public:
  BlockFile() = default;
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // Closes the stream with this class's own close: a derived class that has
  // something to write back closes in its own destructor first.
  virtual ~BlockFile();

  // Remembers `name` (copying it when it differs from the stored one); mode
  // 0 stops there, leaving any open stream open. Modes 1 ("rb") and 2 ("r+b",
  // creating an empty file with "w+b" when that fails) first close() through
  // the virtual table. 0, or kZrCannotOpen.
  virtual int open(const char* name, int16_t mode);
  // The same mode again is a no-op; otherwise close() and reopen the stored
  // name in the new mode through the virtual table.
  virtual int set_mode(int16_t mode);
  // Writes the cached pages back and closes the file if one is open: 0, or
  // -1 when a write-back failed during the file's use or now. The mode field
  // keeps the last mode.
  virtual int close();

  // The largest file held whole in memory, from the next open on (1 GB
  // unless set); a larger one is cached a few pages at a time.
  void set_resident_limit(int64_t bytes) { cache_.set_resident_limit(bytes); }

  int16_t mode() const { return mode_; }
  const char* name() const { return name_; }
  bool is_open() const { return descriptor_ >= 0; }

  // 0, or kZrSeekFailed (no file open, a negative position). Positions past
  // the end are accepted; a later write extends the file.
  int seek(int32_t position);
  // The current position; 0 when no file is open, -1 when the position is
  // beyond what 32 bits can name.
  int32_t tell();
  // The file's size, counting writes not yet written back; 0 when no file is
  // open. A file larger than 32-bit positions reach answers INT32_MAX.
  int32_t length() const;

  // 0, or kZrReadFailed when fewer than n bytes could be read.
  int read(void* destination, uint16_t n);
  // The n bytes at `position` read in place, while the file is held whole
  // in memory and holds them; null otherwise (read() them then). Valid
  // until the next write: the same bytes read() would give.
  const uint8_t* view(int32_t position, uint16_t n) const {
    return descriptor_ >= 0 && position >= 0 ? cache_.view(position, n) : nullptr;
  }
  // 0, or kZrWriteFailed (no stream, no source, not mode 2, a short write).
  int write(const void* source, uint16_t n);

  // Little-endian values at the current position; 0 when the read fails.
  int32_t read_long();
  uint16_t read_short();
  uint8_t read_byte();
  int write_long(int32_t value);
  int write_short(uint16_t value);
  int write_byte(uint8_t value);

  // Reads a NUL-terminated string, storing at most limit - 1 bytes and a
  // terminator. At the limit the rest of the string stays unread; an end of
  // file before the NUL gives kZrReadFailed and leaves the destination
  // unterminated.
  int read_string(char* destination, uint16_t limit);
  // Writes the text with its terminating NUL.
  int write_string(const char* text);
  // Writes `count` copies of `value` in chunks of the transfer buffer.
  int fill(uint8_t value, int32_t count);
  // The bytes written at [position, position + count) reach the file and
  // its storage now, before anything written later: 0, or kZrWriteFailed.
  int write_through(int32_t position, int32_t count);

  // Debugging aid for the whole process: when set, every write that is
  // about to start at this position first prints "debug breakpoint at
  // %04lX" on standard output. Off unless a debugging session sets it.
  static std::optional<int32_t> watch_position;

 private:
  char* name_ = nullptr;
  int descriptor_ = -1;
  int64_t position_ = 0;
  int16_t mode_ = kZrModeClosed;
  PageCache cache_;
};

}  // namespace korvex

#endif  // KORVEX_ZRDB_BLOCKFILE_H
