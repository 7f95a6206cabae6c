#include "checker/platform/readstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "checker/platform/openreport.h"

namespace korvex {

namespace {

// Without O_NONBLOCK, opening a FIFO waits for a writer, perhaps for ever;
// with it, the open returns at once and the status tells what was opened.
// A regular file is then read as any other, blocking.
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
    error = kNotRegularFile;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = errno;
  } else {
    error = 0;
    return fd;
  }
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
    close(fd);
    return nullptr;
  }
  std::setvbuf(stream.get(), nullptr, _IONBF, 0);
  return stream;
}

}  // namespace korvex
