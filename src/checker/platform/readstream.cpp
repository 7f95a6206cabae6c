/*
 * Opens a name relative to a directory descriptor and wraps it as a stream.
 */
#include "checker/platform/readstream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace korvex {

ReadStream open_read_stream(int directory, const char* name) {
  const int fd = openat(directory, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  ReadStream stream(fdopen(fd, "rb"));
  if (stream == nullptr) {
    // close may change errno, and the caller must see why fdopen failed.
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  std::setvbuf(stream.get(), nullptr, _IONBF, 0);
  return stream;
}

}  // namespace korvex
