/*
 * Builds stdio streams over either a descriptor opened by name or a StreamSource, whose bytes come
 * from a virtual read. For a source, a heap-allocated cursor is the cookie of a custom C library
 * stream: read_source, seek_source and close_source act on it, and small lambdas fit them to
 * funopen or fopencookie. The stream owns that cursor from its creation until fclose, but never
 * the source.
 */
#include "platform/readstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/openreport.h"

namespace korvex {

namespace {

// Without O_NONBLOCK, opening a FIFO waits for a writer, perhaps for ever;
// with it, the open returns at once and the status tells what was opened.
// The flag stays set: it changes nothing in the reads of a regular file,
// and clearing it would cost two more calls for every file.
int open_regular_file(int directory, const char* name, int& error) {
  const int fd = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    error = errno;
  } else if (!S_ISREG(status.st_mode)) {
    // fstat succeeded here, so errno says nothing of the refusal and a code of its own is given.
    error = kNotRegularFile;
  } else {
    error = 0;
    return fd;
  }
  // The errno is already saved in `error`, since close may overwrite it.
  close(fd);
  return -1;
}

}  // namespace

ReadStream open_read_stream(int directory, const char* name, int& error) {
  const int fd = open_regular_file(directory, name, error);
  if (fd < 0) return nullptr;
  ReadStream stream(fdopen(fd, "rb"));
  if (stream == nullptr) {
    error = errno;
    // fdopen takes over the descriptor only when it succeeds; until then it must be closed here.
    close(fd);
    return nullptr;
  }
  // setvbuf has to come before any other operation on the stream.
  std::setvbuf(stream.get(), nullptr, _IONBF, 0);
  return stream;
}

int64_t MemorySource::read(int64_t at, char* out, size_t length) {
  if (at < 0) return -1;
  const auto from = static_cast<uint64_t>(at);
  // Keeps the subtraction below from wrapping. With 10 bytes, a read of 5 at 8 copies min(5, 2) =
  // 2.
  if (from >= size_) return 0;
  const size_t count = std::min(length, size_ - static_cast<size_t>(from));
  std::memcpy(out, bytes_ + from, count);
  return static_cast<int64_t>(count);
}

namespace {

// Where a source stream stands.
struct SourceCursor {
  StreamSource* source;
  int64_t at;
};

int64_t read_source(void* cookie, char* out, size_t length) {
  auto* cursor = static_cast<SourceCursor*>(cookie);
  const int64_t got = cursor->source->read(cursor->at, out, length);
  if (got < 0) {
    errno = EIO;
    return -1;
  }
  cursor->at += got;
  return got;
}

bool seek_source(void* cookie, int64_t& offset, int whence) {
  auto* cursor = static_cast<SourceCursor*>(cookie);
  int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = cursor->at;
  } else if (whence == SEEK_END) {
    base = cursor->source->size();
  }
  // From the end of a 100-byte source, offset -20 gives 80. Only a negative result is refused: a
  // position past the end is kept, and a MemorySource then reads 0 bytes there.
  if (base + offset < 0) {
    errno = EINVAL;
    return false;
  }
  cursor->at = base + offset;
  // Both stream interfaces want the new absolute position back, whatever `whence` was.
  offset = cursor->at;
  return true;
}

int close_source(void* cookie) {
  delete static_cast<SourceCursor*>(cookie);
  return 0;
}

}  // namespace

#if defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
ReadStream open_source_stream(StreamSource& source) {
  auto* cursor = new SourceCursor{&source, 0};
  const auto read = [](void* cookie, char* out, int length) {
    return static_cast<int>(read_source(cookie, out, static_cast<size_t>(length)));
  };
  const auto seek = [](void* cookie, fpos_t offset, int whence) -> fpos_t {
    int64_t at = offset;
    return seek_source(cookie, at, whence) ? static_cast<fpos_t>(at) : -1;
  };
  ReadStream stream(funopen(cursor, read, nullptr, seek, close_source));
  // Without a stream close_source never runs, so the cursor is freed here.
  if (stream == nullptr) delete cursor;
  return stream;
}
#else
ReadStream open_source_stream(StreamSource& source) {
  auto* cursor = new SourceCursor{&source, 0};
  cookie_io_functions_t functions{};
  functions.read = [](void* cookie, char* out, size_t length) {
    return static_cast<ssize_t>(read_source(cookie, out, length));
  };
  functions.seek = [](void* cookie, off64_t* offset, int whence) {
    int64_t at = *offset;
    if (!seek_source(cookie, at, whence)) return -1;
    *offset = at;
    return 0;
  };
  functions.close = close_source;
  ReadStream stream(fopencookie(cursor, "rb", functions));
  if (stream == nullptr) delete cursor;
  return stream;
}
#endif

}  // namespace korvex
