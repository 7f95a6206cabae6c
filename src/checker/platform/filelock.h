// An exclusive advisory lock on a file for the rest of the run, so that two
// runs never update the same index file at once. The lock is never waited
// for: a file another process holds is refused at once.
#ifndef KORVEX_CHECKER_PLATFORM_FILELOCK_H
#define KORVEX_CHECKER_PLATFORM_FILELOCK_H

namespace korvex {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Locks `path`, creating it empty when it does not exist. False when it
  // cannot be opened for update or another process holds its lock. A lock
  // already held stays held.
  bool acquire(const char* path);

 private:
  int descriptor_ = -1;
};

}  // namespace korvex

#endif  // KORVEX_CHECKER_PLATFORM_FILELOCK_H
