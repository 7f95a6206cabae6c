// Where --repair writes its copies: the directory named by the option, made
// as needed when the run begins. A copy's place is that directory joined
// with the file's path as printed, without a leading "/"; a path whose ".."
// components would lead out of the directory gets no copy. Every directory
// below it is made and opened one name at a time, never through a symbolic
// link, so no copy is ever written outside it. A copy is streamed from its
// original, opened again and still unchanged since it was mended, into a
// temporary name of its own, and takes its place only where nothing is: a
// file already there is left alone unless it holds the very bytes of the
// copy (a copy of an earlier run, of the same original), which it then
// stays. So a copy never replaces anything, its original least of all, and
// two runs writing the same copy both find it whole. Main thread only.
#ifndef KORVEX_REPAIR_REPAIR_COPIES_H
#define KORVEX_REPAIR_REPAIR_COPIES_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "repair/edits.h"
#include "repair/repair.h"

namespace korvex {

// Why a file whose path leads out of the copy directory gets no copy.
inline constexpr const char* kLeadsOut = "its path leads out of the repair directory";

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
  // Whether it is the copy directory or lies below it, where a walk would
  // meet copies as they are written. Not when the copy directory is the
  // current one: a copy of a path from there would be the file itself,
  // and none is ever written.
  bool holds(int fd) const;

  // Writes the mended copy of the file at `path`, found again as `name` in
  // the open directory `directory` (`repair` in the mended state): it
  // becomes written, with its copy path, or refused, with why, and counted
  // as a copy that could not be written.
  void write_copy(const std::string& path, int directory, const char* name, RepairOutcome& repair);
  // The same for a file held in memory (mend_bytes), its copy made from the
  // same `size` bytes at `bytes`.
  void write_copy_of_bytes(const std::string& path, const char* bytes, size_t size,
                           RepairOutcome& repair);
  // Copies asked for that could not be written: the run ends with status 1.
  uint64_t failures() const { return failures_; }

 private:
  // `repair` refused for `why`, a copy that could not be written.
  void refuse(RepairOutcome& repair, std::string why);
  // Writes `copy` at `names` below the directory.
  void place_copy(const std::vector<std::string>& names, const CopyReader& copy,
                  RepairOutcome& repair);

  std::string directory_;  // as named, ending in "/"
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool current_ = false;  // the copy directory is the current directory
  uint64_t failures_ = 0;
  uint64_t temporaries_ = 0;  // names tried, for the next temporary name
};

}  // namespace korvex

#endif  // KORVEX_REPAIR_REPAIR_COPIES_H
