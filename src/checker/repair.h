// --repair: a file with a problem is mended on the thread that judged it,
// and the mended copy is proved there by judging it in turn; only the main
// thread writes it (repair_copies.h), in walk order. What mending found is a
// plain value, like the judgement it belongs to.
#ifndef KORVEX_CHECKER_REPAIR_H
#define KORVEX_CHECKER_REPAIR_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "checker/edits.h"
#include "checker/problem.h"

namespace korvex {

struct RepairOutcome {
  enum class State : uint8_t {
    none,     // not asked for, or the file is sound
    mended,   // `edits` make `copy`, which the proof found sound
    written,  // the copy is at `copy_path`
    refused,  // no copy, for `reason`
  };
  State state = State::none;
  EditList edits;
  std::string copy;       // the mended bytes, until written
  std::string copy_path;  // where the copy was written
  std::string reason;     // why there is no copy
  // The original's identity, so that no copy ever replaces it.
  dev_t device = 0;
  ino_t inode = 0;
};

// Mends the file open as `stream`, whose judgement found `message` and, as
// far as its reading went, `problems`. The copy is kept only when judging it
// finds no error and no warning of a kind the original had or an edit mends.
RepairOutcome mend_stream(std::FILE* stream, const std::string& message,
                          const ProblemList& problems);

// The file's repair refused for `reason`.
RepairOutcome refused_repair(std::string reason);

}  // namespace korvex

#endif  // KORVEX_CHECKER_REPAIR_H
