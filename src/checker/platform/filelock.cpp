/*
 * Holds a non-blocking flock through an open descriptor, recording the file's device and inode
 * once both the lock and fstat succeed.
 */
#include "checker/platform/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvex {

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

bool FileLock::acquire(const char* path) {
  if (descriptor_ >= 0) return true;
  const int descriptor = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  struct stat status;
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 || ::fstat(descriptor, &status) != 0) {
    // Saved because close may overwrite errno, which the caller reads to tell a held lock from
    // other failures.
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return false;
  }
  descriptor_ = descriptor;
  device_ = status.st_dev;
  inode_ = status.st_ino;
  return true;
}

}  // namespace korvex
