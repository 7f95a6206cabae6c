// An exclusive advisory lock on a file for the rest of the run, so that two
// runs never update the same index file at once. The lock is never waited
// for: a file another process holds is refused at once.
#ifndef KORVEX_PLATFORM_FILELOCK_H
#define KORVEX_PLATFORM_FILELOCK_H

#include <sys/types.h>

namespace korvex {

// A file as the system knows it, whatever names lead to it.
struct FileIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;

  bool is(dev_t other_device, ino_t other_inode) const {
    return known && other_device == device && other_inode == inode;
  }
};

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  enum class Outcome {
    locked,
    failed,       // it cannot be opened for update: errno tells why
    held,         // another process holds its lock
    not_regular,  // a device, a FIFO or a socket, which no index can be
  };
  // Locks `path`, creating it empty when it does not exist. Only a regular
  // file is locked, and opening the name never waits (a FIFO without a
  // writer would hold the run up). A lock already held stays held.
  Outcome acquire(const char* path);
  // Gives the lock up; nothing happens when none is held.
  void release();

  // The locked file; not known when none is held.
  FileIdentity identity() const { return {descriptor_ >= 0, device_, inode_}; }

 private:
  int descriptor_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace korvex

#endif  // KORVEX_PLATFORM_FILELOCK_H
