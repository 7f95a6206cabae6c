// Where --repair writes its copies: the directory named by the option, made
// as needed when the run begins. A copy's place is that directory joined
// with the file's path as printed, without a leading "/"; a path whose ".."
// components would lead out of the directory gets no copy. Every directory
// below it is made and opened one name at a time, never through a symbolic
// link, so no copy is ever written outside it; a copy is written under a
// temporary name and renamed over the old one, and never replaces the file
// it was made from. Main thread only.
#ifndef KORVEX_CHECKER_REPAIR_COPIES_H
#define KORVEX_CHECKER_REPAIR_COPIES_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "checker/repair.h"

namespace korvex {

// The names from the copy directory down to a copy of `path`; nothing when
// its ".." components lead out, or no name is left.
std::optional<std::vector<std::string>> copy_names(const std::string& path);

class RepairTarget {
 public:
  RepairTarget() = default;
  ~RepairTarget();
  RepairTarget(const RepairTarget&) = delete;
  RepairTarget& operator=(const RepairTarget&) = delete;

  // Makes `directory` (and its parents) where missing and opens it: 0, or
  // the errno of the failure.
  int open(const char* directory);
  bool is_open() const { return fd_ >= 0; }
  // Whether the directory open as `fd` is the copy directory, which a walk
  // passes over.
  bool is_copy_directory(int fd) const;

  // Writes the mended copy of the file at `path` (`repair` in the mended
  // state): it becomes written, with its copy path, or refused, with why.
  void write_copy(const std::string& path, RepairOutcome& repair);

 private:
  std::string directory_;  // as named, ending in "/"
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

extern RepairTarget repair_target;

}  // namespace korvex

#endif  // KORVEX_CHECKER_REPAIR_COPIES_H
