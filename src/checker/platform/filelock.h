// An exclusive advisory lock on a file for the rest of the run, so that two
// runs never update the same index file at once. The lock is never waited
// for: a file another process holds is refused at once.
#ifndef KORVEX_CHECKER_PLATFORM_FILELOCK_H
#define KORVEX_CHECKER_PLATFORM_FILELOCK_H

#include <sys/types.h>

namespace korvex {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Locks `path`, creating it empty when it does not exist. False when it
  // cannot be opened for update or another process holds its lock, with
  // errno telling which (EWOULDBLOCK for a lock held elsewhere). A lock
  // already held stays held.
  bool acquire(const char* path);
  // Gives the lock up; nothing happens when none is held.
  void release();

  // Whether the locked file is the one of this device and inode.
  bool holds(dev_t device, ino_t inode) const {
    return descriptor_ >= 0 && device == device_ && inode == inode_;
  }

 private:
  int descriptor_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace korvex

#endif  // KORVEX_CHECKER_PLATFORM_FILELOCK_H
