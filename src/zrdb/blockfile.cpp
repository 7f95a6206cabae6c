/*
 * Moves bytes between callers and a page cache, using a 64-bit position that read() and write()
 * advance by what they moved. The integer, string and fill calls are built on those two, so the
 * checks for an open file, and for update mode on writes, are made there for them too. Written
 * bytes stay in the cache until it evicts a page, write_through() is called or the file is closed.
 * A descriptor of -1 stands for no open file.
 */
#include "zrdb/blockfile.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/endian.h"

namespace korvex {

std::optional<int32_t> BlockFile::watch_position;

namespace {

// The fill transfer buffer starts at 32000 bytes and is halved while memory
// is short; below 2 bytes the static 16-byte buffer takes over.
constexpr size_t kTransferSize = 32000;
constexpr size_t kFallbackSize = 16;

}  // namespace

BlockFile::~BlockFile() {
  BlockFile::close();
  std::free(name_);
}

int BlockFile::open(const char* name, int16_t mode) {
  if (name == nullptr) return kZrCannotOpen;
  // The new copy is made before the old name is freed, so a failed allocation keeps the old one.
  // set_mode() passes name_ itself, which compares equal and is therefore not freed while in use.
  if (name_ == nullptr || std::strcmp(name_, name) != 0) {
    const size_t size = std::strlen(name) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy == nullptr) return kZrCannotOpen;
    std::memcpy(copy, name, size);
    std::free(name_);
    name_ = copy;
  }
  if (mode == kZrModeClosed) return kZrOk;
  close();
  int flags;
  if (mode == kZrModeReadOnly) {
    flags = O_RDONLY;
  } else if (mode == kZrModeUpdate) {
    flags = O_RDWR;
  } else {
    return kZrCannotOpen;
  }
  int descriptor = ::open(name_, flags | O_CLOEXEC);
  if (descriptor < 0 && mode == kZrModeUpdate) {
    descriptor = ::open(name_, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (descriptor < 0) return kZrCannotOpen;
  // descriptor_ is still -1 here, so a later close() would not release this descriptor; it has to
  // be closed on the spot.
  if (!cache_.attach(descriptor)) {
    ::close(descriptor);
    return kZrCannotOpen;
  }
  descriptor_ = descriptor;
  position_ = 0;
  mode_ = mode;
  return kZrOk;
}

int BlockFile::set_mode(int16_t mode) {
  if (mode == mode_) return kZrOk;
  close();
  return open(name_, mode);
}

int BlockFile::close() {
  if (descriptor_ < 0) return kZrOk;
  // The flush must come first: detaching drops the cached pages, and writing them back needs the
  // open descriptor. A failed flush still goes on to release the descriptor.
  const bool written = cache_.flush();
  cache_.detach();
  const bool closed = ::close(descriptor_) == 0;
  descriptor_ = -1;
  return written && closed ? kZrOk : -1;
}

int BlockFile::seek(int32_t position) {
  if (descriptor_ < 0 || position < 0) return kZrSeekFailed;
  position_ = position;
  return kZrOk;
}

int32_t BlockFile::tell() {
  if (descriptor_ < 0) return 0;
  // Reading or writing can carry the position past 32 bits: one byte written at 2147483647 leaves
  // it at 2147483648, answered as -1.
  return position_ > INT32_MAX ? -1 : static_cast<int32_t>(position_);
}

int32_t BlockFile::length() const {
  if (descriptor_ < 0) return 0;
  const int64_t end = cache_.length();
  return end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
}

int BlockFile::read(void* destination, uint16_t n) {
  if (descriptor_ < 0 || destination == nullptr) return kZrReadFailed;
  const int64_t got = cache_.read(position_, destination, n);
  if (got < 0) return kZrReadFailed;
  // A short read still moves on: 4 bytes asked at position 8 of a 10-byte file copy 2, leave the
  // position at 10 and return kZrReadFailed.
  position_ += got;
  return got == n ? kZrOk : kZrReadFailed;
}

int BlockFile::write(const void* source, uint16_t n) {
  if (descriptor_ < 0 || source == nullptr || mode_ != kZrModeUpdate) {
    return kZrWriteFailed;
  }
  if (watch_position.has_value() && tell() == *watch_position) {
    std::printf("debug breakpoint at %04lX\n", static_cast<unsigned long>(*watch_position));
  }
  // On failure the position stays at the start of the request, though pages before the failing one
  // may already hold the new bytes.
  if (!cache_.write(position_, source, n)) return kZrWriteFailed;
  position_ += n;
  return kZrOk;
}

// Takes its own range and leaves the current position alone.
int BlockFile::write_through(int32_t position, int32_t count) {
  if (descriptor_ < 0 || mode_ != kZrModeUpdate || position < 0 || count <= 0) {
    return kZrWriteFailed;
  }
  return cache_.write_through(position, static_cast<size_t>(count)) ? kZrOk : kZrWriteFailed;
}

int32_t BlockFile::read_long() {
  uint8_t bytes[4];
  return read(bytes, sizeof bytes) == kZrOk ? static_cast<int32_t>(load_le32(bytes)) : 0;
}

uint16_t BlockFile::read_short() {
  uint8_t bytes[2];
  return read(bytes, sizeof bytes) == kZrOk ? load_le16(bytes) : 0;
}

uint8_t BlockFile::read_byte() {
  uint8_t byte;
  return read(&byte, 1) == kZrOk ? byte : 0;
}

int BlockFile::write_long(int32_t value) {
  uint8_t bytes[4];
  store_le32(bytes, static_cast<uint32_t>(value));
  return write(bytes, sizeof bytes);
}

int BlockFile::write_short(uint16_t value) {
  uint8_t bytes[2];
  store_le16(bytes, value);
  return write(bytes, sizeof bytes);
}

int BlockFile::write_byte(uint8_t value) { return write(&value, 1); }

int BlockFile::read_string(char* destination, uint16_t limit) {
  if (destination == nullptr || descriptor_ < 0 || limit == 0) {
    return kZrReadFailed;
  }
  uint16_t stored = 0;
  // With limit 4, "abcdef" stores "abc" and the next read starts at "d"; a stored "abc" leaves its
  // NUL unread.
  while (stored < limit - 1) {
    char c;
    if (read(&c, 1) != kZrOk) return kZrReadFailed;
    if (c == 0) break;
    destination[stored++] = c;
  }
  destination[stored] = '\0';
  return kZrOk;
}

int BlockFile::write_string(const char* text) {
  if (text == nullptr) return kZrWriteFailed;
  const size_t size = std::strlen(text) + 1;
  // write() takes a 16-bit count, so the longest text is 65534 characters plus the NUL.
  if (size > UINT16_MAX) return kZrWriteFailed;
  return write(text, static_cast<uint16_t>(size));
}

int BlockFile::fill(uint8_t value, int32_t count) {
  if (count <= 0) return kZrOk;
  static uint8_t fallback[kFallbackSize];
  size_t size = kTransferSize;
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
  // Halving runs 32000, 16000 and so on down to 7 and 3, the last size tried.
  while (buffer == nullptr && size / 2 > 1) {
    size /= 2;
    buffer = static_cast<uint8_t*>(std::malloc(size));
  }
  const bool owned = buffer != nullptr;
  if (!owned) {
    buffer = fallback;
    size = kFallbackSize;
  }
  // Only the part a short fill uses needs the value; most fills are a
  // single small extent.
  const size_t used = std::min(static_cast<size_t>(count), size);
  std::memset(buffer, value, used);
  int result = kZrOk;
  // A count of 70000 goes out as 32000, 32000 and 6000 bytes. When a chunk fails, the earlier ones
  // stay written and the position stands after them.
  for (size_t remaining = static_cast<size_t>(count); remaining > 0;) {
    const size_t chunk = remaining < used ? remaining : used;
    result = write(buffer, static_cast<uint16_t>(chunk));
    if (result != kZrOk) break;
    remaining -= chunk;
  }
  if (owned) std::free(buffer);
  return result;
}

}  // namespace korvex
