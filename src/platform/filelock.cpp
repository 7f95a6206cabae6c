/*
 * Holds a lock as one open descriptor: acquire keeps it only once the file proves regular and
 * flock succeeds, and closing it in release ends the lock.
 */
#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvex {

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (descriptor_ >= 0) ::close(descriptor_);
  // Back to -1, so that a second release, or the destructor after one, closes nothing.
  descriptor_ = -1;
}

FileLock::Outcome FileLock::acquire(const char* path) {
  if (descriptor_ >= 0) return Outcome::locked;
  const int descriptor = ::open(path, O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0) return Outcome::failed;
  struct stat status;
  Outcome outcome = Outcome::locked;
  if (::fstat(descriptor, &status) != 0) {
    outcome = Outcome::failed;
  } else if (!S_ISREG(status.st_mode)) {
    outcome = Outcome::not_regular;
  } else if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    outcome = errno == EWOULDBLOCK ? Outcome::held : Outcome::failed;
  }
  if (outcome != Outcome::locked) {
    // close may change errno, which tells the caller why the outcome is failed.
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return outcome;
  }
  descriptor_ = descriptor;
  device_ = status.st_dev;
  inode_ = status.st_ino;
  return outcome;
}

}  // namespace korvex
