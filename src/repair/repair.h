// --repair: a file with a problem is mended on the thread that judged it,
// and the mended copy is proved there by judging it in turn; only the main
// thread writes it (repair_copies.h), in walk order. What mending found is a
// plain value, like the judgement it belongs to: the edits, never the copy's
// bytes, which are streamed from the original wherever they are needed, so
// that a file of any size is mended in the memory its edits take.
#ifndef KORVEX_REPAIR_REPAIR_H
#define KORVEX_REPAIR_REPAIR_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "judge/problem.h"
#include "repair/edits.h"

namespace korvex {

// Which file was mended, and as it was then: a copy is written from the
// same file, unchanged, or not at all, and never over it.
struct MendedFile {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modified = 0;  // seconds, of its data
  int64_t changed = 0;   // seconds, of its data or status

  static MendedFile of(const struct stat& status);
  bool is(const struct stat& status) const {
    return status.st_dev == device && status.st_ino == inode;
  }
  bool unchanged(const struct stat& status) const;
};

struct RepairOutcome {
  enum class State : uint8_t {
    none,     // not asked for, or the file is sound
    mended,   // `edits` make a copy of `original` that the proof found sound
    written,  // the copy is at `copy_path`
    refused,  // no copy, for `reason`
  };
  State state = State::none;
  EditList edits;
  MendedFile original;
  std::string copy_path;  // where the copy was written
  std::string reason;     // why there is no copy
};

// Mends the file open as `stream`, whose judgement found `message` and, as
// far as its reading went, `problems`. The copy is kept only when judging it
// finds no error and no warning of a kind the original had or an edit mends.
// Memory that runs out refuses the repair ("out of memory").
RepairOutcome mend_stream(std::FILE* stream, const std::string& message,
                          const ProblemList& problems);

// The same for a file held in memory, its `size` bytes at `bytes`: the
// outcome's `original` has no identity on disk, only the size, and its copy
// is made from the same bytes (RepairTarget::write_copy_of_bytes, or
// apply_edits).
RepairOutcome mend_bytes(const char* bytes, size_t size, const std::string& message,
                         const ProblemList& problems);

// The file's repair refused for `reason`.
RepairOutcome refused_repair(std::string reason);

}  // namespace korvex

#endif  // KORVEX_REPAIR_REPAIR_H
